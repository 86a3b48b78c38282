// The program's file services: what the File menu, the merge dialog and the script
// commands use to choose, read, write and convert files.
import { installFileServices, type FileServices } from '../shell/dispatch';
import { pickFile, saveBlob } from './access';
import { exportCsv, exportXlsx } from './export';
import { parseInWorker } from './importClient';
import { importFile } from './importFile';
import { useImportProgress } from './progress';
import { exportSav } from './savWriter';
import type { ImportedFile } from './table';

/** importFile in the import worker, with the progress overlay shown while it runs. */
export async function importWithProgress(name: string, buffer: ArrayBuffer | Uint8Array): Promise<ImportedFile> {
  const progress = useImportProgress.getState();
  progress.start(name);
  try {
    return await importFile(name, buffer, {
      parse: parseInWorker,
      prompt: (text, proposed) => window.prompt(text, proposed),
      onProgress: (fraction) => useImportProgress.getState().update(fraction),
    });
  } finally {
    useImportProgress.getState().finish();
  }
}

export const fileServices: FileServices = {
  pickFile,
  saveBlob,
  importFile: importWithProgress,
  exportCsv,
  exportXlsx,
  exportSav,
};

export function installProgramFileServices(): void {
  installFileServices(fileServices);
}
