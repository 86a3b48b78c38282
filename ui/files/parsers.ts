// The parsers behind importFile, by file kind. The import worker runs them; tests call them
// directly. The SAV reader is loaded only when a .sav file is read.
import { parseCsvTable } from './csv';
import { FileReadError, type ImportKind, type ImportTable } from './table';
import { parseWorkbookTable } from './workbook';

export interface ParseRequest {
  kind: ImportKind;
  bytes: Uint8Array;
  sheet?: string;
}

export type ProgressFn = (fraction: number) => void;

export const BAD_WORKBOOK = 'import.badWorkbook';

export async function parseTable(request: ParseRequest, onProgress?: ProgressFn): Promise<ImportTable> {
  switch (request.kind) {
    case 'csv':
      return parseCsvTable(request.bytes, onProgress);
    case 'xlsx':
      try {
        return parseWorkbookTable(request.bytes, request.sheet);
      } catch {
        // The spreadsheet reader's own texts are not for users.
        throw new FileReadError(BAD_WORKBOOK);
      }
    case 'sav': {
      const { readSavTable } = await import('./sav');
      return readSavTable(request.bytes, onProgress);
    }
  }
}
