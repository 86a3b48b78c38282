// The program's file services: what the File menu, the merge dialog and the script
// commands use to choose, read, write and convert files.
import { installFileServices, type FileServices, type ImportInput } from '../host/fileServices';
import { pickFile, readPickedFile, saveBlob } from './access';
import { exportCsv, exportXlsx } from './export';
import { parseInWorker } from './importClient';
import { importFile } from './importFile';
import { useImportProgress } from './progress';
import { exportSav } from './savWriter';
import type { ImportedFile } from './table';

/** importFile in the import worker, with the progress overlay and its Cancel shown while it runs. */
export async function importWithProgress(name: string, input: ImportInput): Promise<ImportedFile> {
  const stop = new AbortController();
  useImportProgress.getState().start(name, () => stop.abort());
  try {
    return await importFile(name, input, {
      parse: parseInWorker,
      prompt: (text, proposed) => window.prompt(text, proposed),
      onProgress: (progress) => useImportProgress.getState().update(progress),
      signal: stop.signal,
    });
  } finally {
    useImportProgress.getState().finish();
  }
}

export const fileServices: FileServices = {
  pickFile,
  readPickedFile,
  saveBlob,
  importFile: importWithProgress,
  exportCsv,
  exportXlsx,
  exportSav,
};

export function installProgramFileServices(): void {
  installFileServices(fileServices);
}
