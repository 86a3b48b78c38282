// Dialog service client: native open and save dialogs, and the message box.
import { invoke } from './core';

export interface DialogFilter {
  name: string;
  /** Extensions without their dots; matched regardless of case. */
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

/** The chosen path (a list when `multiple`), or null when the user cancels. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

/** The chosen path, or null when the user cancels. The host confirms overwriting. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options });
}

export async function message(text: string, options: { title?: string } = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message: text, ...options });
}
