// Runs the parsers in the import worker, one worker for the page, requests matched by id.
import type { ImportWorkerReply, ImportWorkerRequest } from './importWorker';
import { readFailureText, type ParseBackend } from './importFile';
import type { ImportTable } from './table';

interface Pending {
  resolve(table: ImportTable): void;
  reject(error: Error): void;
  onProgress?: (fraction: number) => void;
}

let worker: Worker | null = null;
let nextId = 1;
const pending = new Map<number, Pending>();

function failAll(error: Error): void {
  for (const p of pending.values()) p.reject(error);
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
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.table);
    else waiting.reject(new Error(readFailureText(reply)));
  };
  created.onerror = () => {
    // A worker that died (out of memory, for one) is made anew for the next file.
    worker = null;
    created.terminate();
    failAll(new Error(readFailureText(undefined)));
  };
  worker = created;
  return created;
}

export const parseInWorker: ParseBackend = (request, onProgress) =>
  new Promise<ImportTable>((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject, onProgress });
    const message: ImportWorkerRequest = { id, ...request };
    // A workbook may be read twice (sheet prompt), so its bytes are copied, not handed over.
    const transfer = request.kind === 'xlsx' ? [] : [request.bytes.buffer as ArrayBuffer];
    try {
      importWorker().postMessage(message, transfer);
    } catch {
      pending.delete(id);
      reject(new Error(readFailureText(undefined)));
    }
  });
