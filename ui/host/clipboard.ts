// Clipboard service client.
import { invoke } from './core';

/** The clipboard's text, or null when it holds none. */
export function readText(): Promise<string | null> {
  return invoke<string | null>('plugin:clipboard-manager|read_text', {});
}
