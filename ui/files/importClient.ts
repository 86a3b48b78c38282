// Runs the parsers in the import worker, one worker for the page, requests matched by id.
// Stopping an import ends the worker at once, wherever it is in the file; the next import
// starts a new one. A worker with nothing left to read ends too: its heap, with whatever
// of the decoded text its collector has not yet taken, goes with it.
import type { ImportWorkerReply, ImportWorkerRequest, SpareBlocks } from './importWorker';
import { readFailureText, type ParseBackend } from './importFile';
import type { ProgressFn } from './parsers';
import { rowsFromBlocks, type ImportTable } from './table';
import type { Cell } from '../workspace/types';
import { CancelledError } from '../workspace/errors';

interface Pending {
  resolve(table: ImportTable): void;
  reject(error: Error): void;
  onProgress?: ProgressFn;
  /** Rows made from the blocks handed over so far. */
  rows: Cell[][];
}

let worker: Worker | null = null;
let nextId = 1;
const pending = new Map<number, Pending>();

function endWorker(created: Worker, failure: (id: number) => Error): void {
  if (worker === created) worker = null;
  created.terminate();
  for (const [id, p] of pending) p.reject(failure(id));
  pending.clear();
}

function importWorker(): Worker {
  if (worker) return worker;
  const created = new Worker(new URL('./importWorker.ts', import.meta.url), { type: 'module' });
  created.onmessage = (event: MessageEvent<ImportWorkerReply>) => {
    const reply = event.data;
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    if ('progress' in reply) {
      waiting.onProgress?.(reply.progress);
      return;
    }
    if ('block' in reply) {
      rowsFromBlocks(waiting.rows, reply.block.index, reply.block.blocks);
      const spares = reply.block.blocks.filter((b) => b !== null);
      const given: SpareBlocks = { spares };
      created.postMessage(given, spares.map((b) => b.buffer as ArrayBuffer));
      return;
    }
    pending.delete(reply.id);
    if (pending.size === 0 && worker === created) {
      worker = null;
      created.terminate();
    }
    if (reply.ok) waiting.resolve({ ...reply.table, rows: waiting.rows });
    else waiting.reject(new Error(readFailureText(reply)));
  };
  // A worker that died (out of memory, for one) is made anew for the next file.
  created.onerror = () => endWorker(created, () => new Error(readFailureText(undefined)));
  worker = created;
  return created;
}

export const parseInWorker: ParseBackend = (request, onProgress, signal) =>
  new Promise<ImportTable>((resolve, reject) => {
    if (signal?.aborted) return reject(new CancelledError());
    const id = nextId++;
    const target = importWorker();
    pending.set(id, { resolve, reject, onProgress, rows: [] });
    signal?.addEventListener('abort', () => {
      if (pending.has(id)) endWorker(target, (other) => (other === id ? new CancelledError() : new Error(readFailureText(undefined))));
    });
    const message: ImportWorkerRequest = { id, ...request };
    // A workbook's bytes may be read twice (sheet prompt), so they are copied, not handed over.
    const bytes = request.source?.kind === 'bytes' ? request.source.bytes : request.bytes;
    const transfer = request.kind === 'xlsx' || !bytes ? [] : [bytes.buffer as ArrayBuffer];
    try {
      target.postMessage(message, transfer);
    } catch {
      pending.delete(id);
      reject(new Error(readFailureText(undefined)));
    }
  });
