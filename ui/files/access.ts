// Choosing a file and reading it, and saving a finished file: through the host's native
// dialogs and file service inside the desktop host, else through the page's file input and
// a download link. A chosen data file is read later, in pieces, by the import; a small file
// (a script) is read whole. The host services' own failure texts (paths, system error
// names) are for developers; users get a sentence of the catalogue naming the file.
import { translate } from '../workspace/i18n';
import { hasHostBridge } from '../host/core';
import type { FileSource, PickedFile } from '../host/fileServices';
import { baseName, bytesOf, hostFailureKey } from './reading';

/** What the import reads of a chosen file. */
export function pickedInput(file: PickedFile): FileSource | ArrayBuffer | Uint8Array {
  return 'source' in file ? file.source : file.buffer;
}

const OPEN_FILTER_NAME = '数据文件';
const SAVE_FILTER_NAME = '文件';
const REVOKE_DELAY_MS = 1000;
// The host's refusal of a whole read beyond its bound begins so.
const TOO_LARGE_FOR_WHOLE_READ = 'file too large to read whole';
const WHOLE_READ_LIMIT = '64 MB';

export { baseName };

/** The host call's answer, or the catalogue sentence `key` in place of its failure. */
async function hostCall<T>(call: () => Promise<T>, key: string, name = ''): Promise<T> {
  try {
    return await call();
  } catch (failure) {
    if (String(failure).startsWith(TOO_LARGE_FOR_WHOLE_READ)) throw new Error(translate('file.tooLarge', { name, max: WHOLE_READ_LIMIT }));
    throw new Error(translate(hostFailureKey(failure, key), { name }));
  }
}

async function pickInHost(extensions: string[]): Promise<PickedFile | null> {
  const { open } = await import('../host/dialog');
  const answer = await hostCall(
    () => open({ multiple: false, filters: [{ name: OPEN_FILTER_NAME, extensions: extensions.map((e) => e.replace(/^\./, '')) }] }),
    'file.dialogFailed',
  );
  if (typeof answer !== 'string') return null;
  return { name: baseName(answer), source: { kind: 'host', path: answer } };
}

function pickInPage(extensions: string[]): Promise<PickedFile | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = false;
    input.accept = extensions.join(',');
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      resolve(file ? { name: file.name, source: { kind: 'blob', blob: file } } : null);
    });
    input.addEventListener('cancel', () => resolve(null));
    input.click();
  });
}

/** The chosen file's name and where to read it, or null when the user chooses none. */
export function pickFile(extensions: string[]): Promise<PickedFile | null> {
  return hasHostBridge() ? pickInHost(extensions) : pickInPage(extensions);
}

/** A chosen file's bytes, read whole. */
export async function readPickedFile(file: PickedFile): Promise<Uint8Array> {
  if (!('source' in file)) return bytesOf(file.buffer);
  const { source } = file;
  switch (source.kind) {
    case 'bytes':
      return source.bytes;
    case 'blob':
      return new Uint8Array(await source.blob.arrayBuffer());
    case 'host': {
      const { readFile } = await import('../host/fs');
      return hostCall(() => readFile(source.path), 'file.readFailed', file.name);
    }
  }
}

async function saveInHost(blob: Blob, fileName: string): Promise<void> {
  const [{ save }, { writeFile }] = await Promise.all([import('../host/dialog'), import('../host/fs')]);
  const dot = fileName.lastIndexOf('.');
  const path = await hostCall(
    () => save({ defaultPath: fileName, filters: [{ name: SAVE_FILTER_NAME, extensions: [fileName.slice(dot + 1)] }] }),
    'file.dialogFailed',
  );
  if (!path) return;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  await hostCall(() => writeFile(path, bytes), 'file.writeFailed', baseName(path));
}

function saveInPage(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_DELAY_MS);
}

/** Resolves once the file is written, or when the user cancelled. */
export async function saveBlob(blob: Blob, fileName: string): Promise<void> {
  if (hasHostBridge()) await saveInHost(blob, fileName);
  else saveInPage(blob, fileName);
}
