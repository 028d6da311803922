// The page's one client of the sign-in service, created on first use.
import { createClient } from "@supabase/supabase-js";
import type { SupabaseClient } from "@supabase/supabase-js";
import { authServiceAnonKey, authServiceUrl, signInRedirectUrl } from "./build-settings";

let client: SupabaseClient | null = null;

export function getSupabaseBrowserClient(): SupabaseClient | null {
  if (client) return client;
  const url = authServiceUrl();
  const key = authServiceAnonKey();
  if (url === "" || key === "") return null;
  client = createClient(url, key, {
    auth: {
      persistSession: true,
      autoRefreshToken: true,
      flowType: "pkce",
      // The completion page exchanges the returned code itself; a second, automatic exchange at
      // start-up would use up the code and make the page's own exchange report a failure.
      detectSessionInUrl: false,
    },
  });
  return client;
}

export function getSupabaseRedirectUrl(): string {
  return signInRedirectUrl();
}
