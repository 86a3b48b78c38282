// The import worker: reads a data file in pieces and parses it off the interface thread,
// answering the columns, numeric ones as transferable buffers, with progress on the way.
// A text file's full blocks of numbers are handed over as they are read and the page makes
// their rows at once, so neither the worker's heap (and the garbage its collector lets pile
// up in proportion to it) nor the page's holds the file's numbers beside its rows.
import { parseTable, type ImportProgressReport, type ParseRequest } from './parsers';
import { FileReadError, transferablesOf } from './table';
import { messageOf } from '../workspace/errors';

export interface ImportWorkerRequest extends ParseRequest {
  id: number;
}

/** Blocks whose rows the page has made, given back to be filled anew. */
export interface SpareBlocks {
  spares: Float64Array[];
}

export type ImportWorkerReply =
  | { id: number; progress: ImportProgressReport }
  | { id: number; block: { index: number; blocks: (Float64Array | null)[] } }
  | { id: number; ok: true; table: import('./table').ImportTable }
  | { id: number; ok: false; error: string; key?: string; params?: Record<string, string> };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ImportWorkerRequest | SpareBlocks>) => void) | null;
  postMessage(message: ImportWorkerReply, transfer?: Transferable[]): void;
};

// Often enough for the overlay to move, seldom enough to cost nothing.
const PROGRESS_EVERY_MS = 100;

// So the blocks of a file cost the same few buffers however many rows it has.
const spares: Float64Array[] = [];

scope.onmessage = (event) => {
  if ('spares' in event.data) {
    spares.push(...event.data.spares);
    return;
  }
  const { id, ...request } = event.data;
  let lastAt = 0;
  let lastPhase = '';
  const onProgress = (progress: ImportProgressReport) => {
    const now = Date.now();
    if (progress.phase === lastPhase && now - lastAt < PROGRESS_EVERY_MS) return;
    lastAt = now;
    lastPhase = progress.phase;
    scope.postMessage({ id, progress });
  };
  const handOff = (index: number, blocks: (Float64Array | null)[]) =>
    scope.postMessage(
      { id, block: { index, blocks } },
      blocks.filter((b) => b !== null).map((b) => b.buffer as ArrayBuffer),
    );
  parseTable(request, onProgress, undefined, { handOff, spare: () => spares.pop() }).then(
    (table) => scope.postMessage({ id, ok: true, table }, transferablesOf(table)),
    (error: unknown) =>
      scope.postMessage({
        id,
        ok: false,
        error: messageOf(error),
        key: error instanceof FileReadError ? error.key : undefined,
        params: error instanceof FileReadError ? error.params : undefined,
      }),
  );
};
