// File-system service client: whole-file reads and writes of paths the user chose, and
// reads of a piece of a file.
import { invoke } from './core';

export async function readFile(path: string): Promise<Uint8Array> {
  const bytes = await invoke<ArrayBuffer>('plugin:fs|read_file', { path });
  return new Uint8Array(bytes);
}

export interface FilePiece {
  /** The whole file's size in bytes. */
  size: number;
  /** Up to the length asked for from the offset; fewer only at the end of the file. */
  bytes: Uint8Array;
}

/** A piece of the file; the host answers the file's size in 8 bytes ahead of it. */
export async function readFileRange(path: string, offset: number, length: number): Promise<FilePiece> {
  const answer = await invoke<ArrayBuffer>('plugin:fs|read_file_range', { path, offset, length });
  const view = new DataView(answer, 0, 8);
  const size = view.getUint32(0, true) + view.getUint32(4, true) * 2 ** 32;
  return { size, bytes: new Uint8Array(answer, 8) };
}

/** Creates or replaces the file with exactly these bytes. */
export async function writeFile(path: string, data: Uint8Array | ArrayBuffer): Promise<void> {
  await invoke('plugin:fs|write_file', data, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({}) },
  });
}
