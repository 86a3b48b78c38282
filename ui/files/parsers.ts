// The parsers behind importFile, by file kind, each a reader of the file's pieces as they
// arrive. The import worker runs them; tests call them directly. The SAV reader is loaded
// only when a .sav file is read.
import { CsvReader, type BlockExchange } from './csv';
import type { FileSource } from '../host/fileServices';
import { readSource, wholeFileReader, type PassReader, type ReadProgress } from './reading';
import { FileReadError, type ImportKind, type ImportTable } from './table';
import { BAD_WORKBOOK, parseWorkbookTable } from './workbook';

export interface ParseRequest {
  kind: ImportKind;
  /** The file's bytes in memory, or where to read them. */
  bytes?: Uint8Array;
  source?: FileSource;
  sheet?: string;
}

/** How far an import has got: bytes read, then (for files parsed whole) the parse. */
export interface ImportProgressReport extends ReadProgress {
  phase: 'read' | 'parse';
  /** Of the parse, when it can tell. */
  fraction?: number;
}

export type ProgressFn = (progress: ImportProgressReport) => void;

export { BAD_WORKBOOK };

async function readerFor(request: ParseRequest, onProgress?: ProgressFn, blocks?: BlockExchange): Promise<PassReader<ImportTable>> {
  const parsing = (fraction?: number) => onProgress?.({ phase: 'parse', bytesRead: 0, totalBytes: null, fraction });
  switch (request.kind) {
    case 'csv':
      return new CsvReader(blocks);
    case 'xlsx':
      return wholeFileReader((bytes) => {
        parsing();
        try {
          return parseWorkbookTable(bytes, request.sheet);
        } catch (error) {
          // The spreadsheet reader's own texts are not for users.
          if (error instanceof FileReadError) throw error;
          throw new FileReadError(BAD_WORKBOOK);
        }
      });
    case 'sav': {
      const { readSavTable } = await import('./sav');
      return wholeFileReader((bytes) => {
        parsing(0);
        return readSavTable(bytes, parsing);
      });
    }
  }
}

/** The file's table; with `blocks`, a text file's full blocks of numbers go there as they are read (see `BlockHandOff`). */
export async function parseTable(request: ParseRequest, onProgress?: ProgressFn, signal?: AbortSignal, blocks?: BlockExchange): Promise<ImportTable> {
  const source: FileSource = request.source ?? { kind: 'bytes', bytes: request.bytes ?? new Uint8Array() };
  const reader = await readerFor(request, onProgress, blocks);
  return readSource(reader, source, { signal, onProgress: (read) => onProgress?.({ phase: 'read', ...read }) });
}
