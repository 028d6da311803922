// Client of the shell's native file-open dialog, loaded on first use.
import { invoke } from "./shell-bridge";

export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialogOptions = { multiple: boolean; filters: DialogFilter[] };

export function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options: Object.freeze(options) });
}
