// The page's build settings. Each is compiled into the scripts from a NEXT_PUBLIC_ environment
// value when the page is built; without one, the defaults point at the local stand-ins of the
// sign-in service (tests/support), as a development machine has them.

// The stand-in's public client key. Public by design: the service accepts it from any page.
const LOCAL_ANON_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ6YXJ2by1sb2NhbC1hdXRoIiwicmVmIjoiemFydm8tbG9jYWwiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTc2NTg0MzIwMCwiZXhwIjoyMDgxMzc2MDAwfQ.dUKbEF8SLEsjtz3orGVpbdba7DvaF4bUR2mgnD_BYYc";

export const authServiceUrl = () => (process.env.NEXT_PUBLIC_SUPABASE_URL ?? "http://127.0.0.1:54321").trim();

export const authServiceAnonKey = () => (process.env.NEXT_PUBLIC_SUPABASE_ANON_KEY ?? LOCAL_ANON_KEY).trim();

export const signInRedirectUrl = () =>
  process.env.NEXT_PUBLIC_SUPABASE_REDIRECT_URL ?? "http://localhost:3000/auth/callback";

export const developmentAccessToken = () => (process.env.NEXT_PUBLIC_DEV_AUTH_TOKEN ?? "").trim();

export const defaultAccountEmail = () => process.env.NEXT_PUBLIC_DEFAULT_ACCOUNT_EMAIL ?? "studio@zarvo.example";
