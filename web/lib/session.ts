// What the dashboard asks of the sign-in: who may see it, the bearer token for the job service,
// the user id inside object keys, and signing out.
import { getDevAccessToken, isLocalAppLoginEnabled } from "./dev-auth";
import { clearLocalAppSession, getLocalAppSession } from "./local-app-session";
import { getSupabaseBrowserClient } from "./supabase-browser";

export const NO_SESSION_MESSAGE =
  "No Supabase session found. Sign in first or configure NEXT_PUBLIC_DEV_AUTH_TOKEN for local development.";

export const PREVIEW_USER_ID = "local-preview-user";

/** The bearer token of this run: the local app session, the client's session, then the development token. */
export async function resolveAccessToken(): Promise<string> {
  // Asked whatever the switch says, so a session left by another build is removed here.
  const local = getLocalAppSession();
  if (local?.accessToken) return local.accessToken;
  const client = getSupabaseBrowserClient();
  if (client) {
    const { data } = await client.auth.getSession();
    const token = data.session?.access_token;
    if (token) return token;
  }
  const devToken = getDevAccessToken();
  if (devToken) return devToken;
  throw new Error(NO_SESSION_MESSAGE);
}

export async function getUserIdForKeys(): Promise<string> {
  if (isLocalAppLoginEnabled()) {
    const local = getLocalAppSession();
    if (local?.userId) return local.userId;
  }
  const client = getSupabaseBrowserClient();
  if (client) {
    const { data } = await client.auth.getUser();
    if (data.user?.id) return data.user.id;
  }
  return PREVIEW_USER_ID;
}

export type AccessCheck = { signedIn: true; label: string } | { signedIn: false };

/** The dashboard's gate: the first rule that applies decides. */
export async function checkDashboardAccess(texts: {
  developmentTokenActive: string;
  appLoginSuffix: string;
}): Promise<AccessCheck> {
  if (isLocalAppLoginEnabled()) {
    const local = getLocalAppSession();
    if (local) return { signedIn: true, label: `${local.email} (${texts.appLoginSuffix})` };
  }
  const client = getSupabaseBrowserClient();
  if (!client) {
    return getDevAccessToken() ? { signedIn: true, label: texts.developmentTokenActive } : { signedIn: false };
  }
  try {
    const { data, error } = await client.auth.getUser();
    if (error || !data.user?.email) return { signedIn: false };
    return { signedIn: true, label: data.user.email };
  } catch {
    return { signedIn: false };
  }
}

/** Ends the session here and at the service; the caller then leaves for the sign-in page. */
export async function signOutOfApp(): Promise<void> {
  clearLocalAppSession();
  const client = getSupabaseBrowserClient();
  if (!client) return;
  try {
    await client.auth.signOut();
  } catch {
    // Whatever the service answered, this page is signed out and moves on.
  }
}
