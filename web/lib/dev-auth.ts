// Development switches of the sign-in, as this build has them: no local app sign-in, and a
// development access token only when the build sets one.
import { defaultAccountEmail, developmentAccessToken } from "./build-settings";

export function isLocalAppLoginEnabled(): boolean {
  return false;
}

export function getDevAccessToken(): string | null {
  const token = developmentAccessToken();
  return token === "" ? null : token;
}

export function getLocalAppEmail(): string {
  return defaultAccountEmail();
}
