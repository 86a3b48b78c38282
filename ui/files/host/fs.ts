// File-system service client: whole-file reads and writes of paths the user chose.
import { invoke } from './core';

export async function readFile(path: string): Promise<Uint8Array> {
  const bytes = await invoke<ArrayBuffer>('plugin:fs|read_file', { path });
  return new Uint8Array(bytes);
}

/** Creates or replaces the file with exactly these bytes. */
export async function writeFile(path: string, data: Uint8Array | ArrayBuffer): Promise<void> {
  await invoke('plugin:fs|write_file', data, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({}) },
  });
}
