import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "@/components/I18nProvider";

const router = { push: vi.fn(), replace: vi.fn(), refresh: vi.fn() };
vi.mock("next/navigation", () => ({ useRouter: () => router }));

const auth = {
  signInWithPassword: vi.fn(),
  signInWithOtp: vi.fn(),
  signInWithOAuth: vi.fn(),
  exchangeCodeForSession: vi.fn(),
  getSession: vi.fn(),
  getUser: vi.fn(),
  signOut: vi.fn(),
};
vi.mock("@/lib/supabase-browser", () => ({
  getSupabaseBrowserClient: () => ({ auth }),
  getSupabaseRedirectUrl: () => "http://localhost:3000/auth/callback",
}));

const { LoginCard } = await import("@/components/LoginCard");
const { AuthCallback } = await import("@/components/AuthCallback");
const { SignInGate } = await import("@/components/dashboard/SignInGate");

const inLocale = (locale: "de" | "en", ui: React.ReactNode) => {
  window.localStorage.setItem("zarvo.locale", locale);
  return render(<I18nProvider>{ui}</I18nProvider>);
};

beforeEach(() => {
  vi.clearAllMocks();
  window.localStorage.clear();
  window.history.replaceState(null, "", "/");
});
afterEach(cleanup);

describe("sign-in card", () => {
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  it("enables each button by what it needs", async () => {
    await act(async () => inLocale("en", <LoginCard />));
    const state = () =>
      ["Sign in with password", "Send magic link", "Continue with Google", "Continue with Apple"].map(
        (name) => button(name).disabled,
      );
    // The e-mail starts as the default account address; the password starts empty.
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("studio@zarvo.example");
    expect(state()).toEqual([true, false, false, false]);
    type("Email", "");
    type("Password", "secret");
    expect(state()).toEqual([true, true, false, false]);
    type("Email", "a@b.example");
    expect(state()).toEqual([false, false, false, false]);
  });

  it("shows the service's refusal localised and stays; a success opens the dashboard", async () => {
    auth.signInWithPassword.mockResolvedValueOnce({ data: {}, error: { message: "Invalid login credentials" } });
    await act(async () => inLocale("de", <LoginCard />));
    type("Passwort", "wrong");
    await act(async () => fireEvent.click(button("Mit Passwort anmelden")));
    expect(screen.getByRole("alert").textContent).toBe("Die Login-Daten sind nicht korrekt.");
    expect(router.push).not.toHaveBeenCalled();

    auth.signInWithPassword.mockResolvedValueOnce({ data: {}, error: null });
    await act(async () => fireEvent.click(button("Mit Passwort anmelden")));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("Erfolgreich angemeldet. Dashboard wird geöffnet...");
    expect(router.push).toHaveBeenCalledWith("/dashboard");
    expect(router.refresh).toHaveBeenCalled();
  });

  it("is one form that password managers know; only its submission signs in with the password", async () => {
    for (const call of [auth.signInWithPassword, auth.signInWithOtp, auth.signInWithOAuth])
      call.mockResolvedValue({ data: {}, error: null });
    await act(async () => inLocale("en", <LoginCard />));
    const email = screen.getByLabelText("Email") as HTMLInputElement;
    const password = screen.getByLabelText("Password") as HTMLInputElement;
    const form = email.closest("form")!;
    expect([email.autocomplete, password.autocomplete]).toEqual(["email", "current-password"]);
    expect(password.form).toBe(form);
    type("Password", "secret");

    await act(async () => fireEvent.click(button("Send magic link")));
    await act(async () => fireEvent.click(button("Continue with Google")));
    expect(auth.signInWithOtp).toHaveBeenCalledTimes(1);
    expect(auth.signInWithOAuth).toHaveBeenCalledTimes(1);
    expect(auth.signInWithPassword).not.toHaveBeenCalled();

    // What Enter in either field does.
    await act(async () => fireEvent.submit(form));
    expect(auth.signInWithPassword).toHaveBeenCalledWith({ email: "studio@zarvo.example", password: "secret" });
    expect(router.push).toHaveBeenCalledWith("/dashboard");
  });
});

describe("sign-in completion", () => {
  const status = () => screen.getByRole("status").textContent;

  it("a refused code leaves its localised message and goes nowhere", async () => {
    window.history.replaceState(null, "", "/auth/callback?code=stale");
    auth.exchangeCodeForSession.mockResolvedValue({ data: {}, error: { message: "Failed to fetch" } });
    await act(async () => inLocale("de", <AuthCallback />));
    expect(status()).toBe("Die Verbindung zum Dienst ist fehlgeschlagen. Bitte prüfe deine Netzwerkverbindung.");
    expect(router.replace).not.toHaveBeenCalled();
  });

  it("exchanges a code once, even when the language switches during the exchange", async () => {
    window.history.replaceState(null, "", "/auth/callback?code=fresh-1");
    auth.exchangeCodeForSession.mockResolvedValue({ data: { session: {} }, error: null });
    // English is stored, so the page starts German and switches at once: the steps run twice.
    await act(async () => inLocale("en", <AuthCallback />));
    expect(auth.exchangeCodeForSession).toHaveBeenCalledTimes(1);
    expect(status()).toBe("Authentication completed. Redirecting to dashboard...");
    expect(router.replace).toHaveBeenCalledWith("/dashboard");
  });

  it.each([
    [{ access_token: "t" }, "Session restored. Redirecting to dashboard...", true],
    [null, "No auth code found. Return to login and try again.", false],
  ])("without a code, a stored session %j", async (session, text, leaves) => {
    window.history.replaceState(null, "", "/auth/callback?token=ignored");
    auth.getSession.mockResolvedValue({ data: { session }, error: null });
    await act(async () => inLocale("en", <AuthCallback />));
    expect(status()).toBe(text);
    expect(auth.exchangeCodeForSession).not.toHaveBeenCalled();
    expect(router.replace.mock.calls.length > 0).toBe(leaves);
  });
});

describe("dashboard gate and header", () => {
  it("shows the checking card, then the sign-in card without a user", async () => {
    let answer: (value: unknown) => void = () => {};
    auth.getUser.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    await act(async () => inLocale("en", <SignInGate />));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Checking access");
    await act(async () => answer({ data: { user: null }, error: { message: "Auth session missing!" } }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Sign-in required");
    expect(screen.getByRole("link", { name: "Go to login" }).getAttribute("href")).toBe("/login");
    expect(screen.getByRole("link", { name: "Back home" }).getAttribute("href")).toBe("/");
  });

  it("names the session in the summary and signs out to the sign-in page", async () => {
    auth.getUser.mockResolvedValue({ data: { user: { id: "u", email: "studio@zarvo.example" } }, error: null });
    auth.signOut.mockResolvedValue({ error: null });
    await act(async () => inLocale("de", <SignInGate />));
    expect(screen.getByTestId("session-summary").textContent).toBe(
      "Session: studio@zarvo.example. Der Batch-Flow erzeugt Proxys, startet Jobs, verarbeitet sie über die API und schreibt lokal XMP plus JPEG-Exporte in Originalauflösung, wenn Zarvo Desktop aktiv ist.",
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Abmelden" })));
    expect(auth.signOut).toHaveBeenCalled();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Anmeldung erforderlich");
    expect(router.push).toHaveBeenCalledWith("/login");
  });
});
