// The page's side of the desktop shell's command bridge. Loaded on first use, so a page in an
// ordinary browser never touches it.

type ShellInternals = {
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  toLocalFileUrl: (path: string, scheme?: string) => string;
};

declare global {
  interface Window {
    __SHELL_INTERNALS__?: ShellInternals;
  }
}

function internals(): ShellInternals {
  const value = window.__SHELL_INTERNALS__;
  if (!value || typeof value.invoke !== "function") {
    throw new Error("The desktop shell's bridge is not available on this page.");
  }
  return value;
}

export function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return internals().invoke(command, args) as Promise<T>;
}

export function toLocalFileUrl(path: string, scheme = "asset"): string {
  return internals().toLocalFileUrl(path, scheme);
}
