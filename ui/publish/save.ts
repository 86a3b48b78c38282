// Saving what the publish dialogs make: through the file services the shell has installed.
import { installedFileServices } from '../host/fileServices';
import { translate } from '../workspace/i18n';

// Characters no common file system takes in a name, path separators among them.
// eslint-disable-next-line no-control-regex -- control characters are among them
const UNSAFE_NAME = /[\\/:*?"<>|\u0000-\u001f\u007f]/g;

/** The table's title as a file name with its extension; "table" when the title is empty. */
export function fileNameFor(title: string, extension: string): string {
  const base = title.replace(UNSAFE_NAME, '_');
  return `${base === '' ? 'table' : base}${extension}`;
}

export async function saveBlob(blob: Blob, fileName: string): Promise<void> {
  const save = installedFileServices().saveBlob;
  if (!save) throw new Error(translate('threeLine.noSaver'));
  await save(blob, fileName);
}
