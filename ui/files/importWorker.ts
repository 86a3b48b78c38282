// The import worker: parses a data file's bytes off the interface thread and answers the
// columns, numeric ones as transferable buffers, with progress on the way.
import { parseTable, type ParseRequest } from './parsers';
import { FileReadError, transferablesOf } from './table';
import { messageOf } from '../workspace/errors';

export interface ImportWorkerRequest extends ParseRequest {
  id: number;
}

export type ImportWorkerReply =
  | { id: number; progress: number }
  | { id: number; ok: true; table: import('./table').ImportTable }
  | { id: number; ok: false; error: string; key?: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ImportWorkerRequest>) => void) | null;
  postMessage(message: ImportWorkerReply, transfer?: Transferable[]): void;
};

scope.onmessage = (event) => {
  const { id, ...request } = event.data;
  let last = -1;
  const onProgress = (fraction: number) => {
    const step = Math.floor(fraction * 100);
    if (step === last) return;
    last = step;
    scope.postMessage({ id, progress: fraction });
  };
  parseTable(request, onProgress).then(
    (table) => scope.postMessage({ id, ok: true, table }, transferablesOf(table)),
    (error: unknown) =>
      scope.postMessage({
        id,
        ok: false,
        error: messageOf(error),
        key: error instanceof FileReadError ? error.key : undefined,
      }),
  );
};
