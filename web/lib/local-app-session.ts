// The local app session of builds with the local app sign-in. This build never writes one: every
// function only removes what an earlier build may have left behind.

export const LOCAL_APP_SESSION_STORAGE_KEY = "zarvo.local-app-session";

export type LocalAppSession = { email: string; accessToken: string; userId: string };

export function clearLocalAppSession(): void {
  try {
    window.localStorage.removeItem(LOCAL_APP_SESSION_STORAGE_KEY);
  } catch {
    // No local storage: there is nothing to remove.
  }
}

export function getLocalAppSession(): LocalAppSession | null {
  clearLocalAppSession();
  return null;
}

export function persistLocalAppSession(_session: LocalAppSession): void {
  clearLocalAppSession();
}

export async function authenticateLocalAppUser(_email: string, _password: string): Promise<LocalAppSession> {
  throw new Error("Local app sign-in is disabled for this build.");
}
