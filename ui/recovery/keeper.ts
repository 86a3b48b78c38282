// Keeps the workspace in the host while the page runs: its data frame (written in steps
// that give way to the page, sent in pieces) whenever the data set or its revision changes,
// and the record of the rest whenever that changes. The engine client loads the workspace's
// own data set from the kept frame, so the data crosses from the page once per change.
// The frame is made a piece at a time as it is sent, never whole beside the rows.
import { FrameWriter } from '../engine/frame';
import type { KeptFrames } from '../engine/client';
import type { AppState } from '../workspace/appStore';
import type { Dataset } from '../workspace/model';
import { MAX_RECORD_BYTES, recordBytes, type RecordFields, type WorkspaceHeader } from './record';

export type HostInvoke = <T = unknown>(
  command: string,
  args?: Record<string, unknown> | Uint8Array,
  options?: { headers?: Record<string, string> },
) => Promise<T>;

export interface KeeperStore {
  getState(): AppState;
  subscribe(listener: (state: AppState, previous: AppState) => void): () => void;
}

export interface KeeperOptions {
  /** Quiet time after a change before it is kept. */
  delayMs?: number;
  pieceBytes?: number;
  maxRecordBytes?: number;
  /** Longest stretch of frame writing before the page is given its turn. */
  sliceMs?: number;
  /** Where keys start; a fresh page picks one unlike the last page's. */
  firstKey?: number;
}

interface Kept {
  dataset: Dataset;
  revision: number;
  key: number;
}

const RECORD_FIELDS: (keyof RecordFields)[] = [
  'filterExpression',
  'splitVariable',
  'weightVariable',
  'activeView',
  'results',
  'opLogs',
  'analysisScript',
];

/**
 * Small: the web view copies each body on its way to the host and frees the copies only
 * later, so what sending a frame leaves in the page grows with its pieces. Each piece is a
 * round trip, though, so a large frame goes in at most `MOST_KEPT_PIECES` pieces, up to 16 MiB.
 */
const KEPT_PIECE_BYTES = { least: 1024 * 1024, most: 16 * 1024 * 1024 };
const MOST_KEPT_PIECES = 128;

/**
 * The size of the pieces a frame of `length` bytes is kept in: whole MiB, so every piece
 * starts on a number's first byte and its numbers are written straight into it.
 */
export function keptPieceBytes(length: number): number {
  const { least, most } = KEPT_PIECE_BYTES;
  return Math.min(most, Math.max(least, Math.ceil(length / MOST_KEPT_PIECES / least) * least));
}

const giveWay = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export class WorkspaceKeeper implements KeptFrames {
  private kept: Kept | null = null;
  /** The frame being kept now, and what becomes of it. */
  private keeping: { dataset: Dataset; revision: number; done: Promise<number | null> } | null = null;
  private hasData = false;
  private refused: Dataset | null = null;
  private dataDirty = false;
  private recordDirty = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private flushing: Promise<void> | null = null;
  private nextKey: number;
  private unsubscribe: (() => void) | null = null;
  private readonly delayMs: number;
  private readonly pieceBytes: number | undefined;
  private readonly maxRecordBytes: number;
  private readonly sliceMs: number;

  constructor(
    private readonly invoke: HostInvoke,
    private readonly store: KeeperStore,
    options: KeeperOptions = {},
  ) {
    this.delayMs = options.delayMs ?? 400;
    this.pieceBytes = options.pieceBytes;
    this.maxRecordBytes = options.maxRecordBytes ?? MAX_RECORD_BYTES;
    this.sliceMs = options.sliceMs ?? 30;
    this.nextKey = options.firstKey ?? 1 + Math.floor(Math.random() * 0x7fffffff);
  }

  /** Starts keeping; `adopted` is a frame the host holds already for the current data set. */
  start(adopted?: { key: number } | null): void {
    if (this.unsubscribe) return;
    const { dataset, dataRevision } = this.store.getState();
    if (adopted && dataset) {
      this.kept = { dataset, revision: dataRevision, key: adopted.key };
      this.hasData = true;
      this.nextKey = ((adopted.key + 1) >>> 0) || 1;
    }
    this.unsubscribe = this.store.subscribe((state, previous) => {
      const data = state.dataset !== previous.dataset || state.dataRevision !== previous.dataRevision;
      const record = data || RECORD_FIELDS.some((field) => state[field] !== previous[field]);
      if (data) this.dataDirty = true;
      if (record) this.recordDirty = true;
      if (record) this.schedule();
    });
    this.dataDirty = !this.kept && dataset !== null;
    this.recordDirty = true;
    this.schedule();
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Settles when everything changed so far is kept (or could not be). */
  async settled(): Promise<void> {
    while (this.timer || this.flushing) {
      if (this.timer) {
        clearTimeout(this.timer);
        this.timer = null;
        void this.flush();
      }
      await this.flushing;
    }
  }

  async keyFor(dataset: Dataset): Promise<number | null> {
    for (;;) {
      const { dataset: current, dataRevision } = this.store.getState();
      if (dataset !== current) return null;
      const kept = this.kept;
      if (kept && kept.dataset === dataset && kept.revision === dataRevision) return kept.key;
      const keeping = this.keeping;
      if (keeping && keeping.dataset === dataset && keeping.revision === dataRevision) return keeping.done;
      if (keeping) {
        await keeping.done;
        continue;
      }
      return this.keepData();
    }
  }

  private schedule(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, this.delayMs);
  }

  private flush(): Promise<void> {
    if (this.flushing) {
      // Whatever changes meanwhile is taken up when this flush ends.
      return this.flushing;
    }
    this.flushing = (async () => {
      try {
        while (this.dataDirty || this.recordDirty) {
          if (this.dataDirty) {
            this.dataDirty = false;
            const { dataset } = this.store.getState();
            if (dataset) await this.keyFor(dataset);
            else this.hasData = false;
            this.recordDirty = true;
          }
          if (this.recordDirty && !this.dataDirty) {
            this.recordDirty = false;
            await this.keepRecord();
          }
        }
      } finally {
        this.flushing = null;
      }
    })();
    return this.flushing;
  }

  /** Keeps the current data set; its key, or null when the data changed meanwhile or the host refused it. */
  private keepData(): Promise<number | null> {
    const { dataset, dataRevision, datasetName } = this.store.getState();
    if (!dataset || dataset === this.refused) return Promise.resolve(null);
    const key = this.nextKey;
    this.nextKey = ((key + 1) >>> 0) || 1;
    const unchanged = () => {
      const state = this.store.getState();
      return state.dataset === dataset && state.dataRevision === dataRevision;
    };
    const done = (async (): Promise<number | null> => {
      const header: WorkspaceHeader = { name: datasetName, variables: dataset.variables.map((v) => ({ ...v })) };
      const writer = new FrameWriter(dataset, { keepTexts: true, workspace: header });
      let started = performance.now();
      for (let from = 0; from < dataset.rows.length; from += 4096) {
        writer.write(from, from + 4096);
        if (performance.now() - started > this.sliceMs) {
          await giveWay();
          if (!unchanged()) return null;
          started = performance.now();
        }
      }
      for (const makePiece of writer.pieces(key, this.pieceBytes ?? keptPieceBytes(writer.length))) {
        if (!unchanged()) return null;
        const piece = makePiece();
        try {
          // The web view sends no length with a body; the host sizes its buffer by this one.
          await this.invoke('plugin:recovery|keep_data', piece, { headers: { 'X-Body-Length': String(piece.byteLength) } });
        } catch {
          // Refused (too large, say): this data set has no kept frame, and is not tried again.
          this.hasData = false;
          this.refused = dataset;
          return null;
        }
      }
      this.kept = { dataset, revision: dataRevision, key };
      this.hasData = true;
      return key;
    })();
    const keeping = { dataset, revision: dataRevision, done };
    this.keeping = keeping;
    void done.finally(() => {
      if (this.keeping === keeping) this.keeping = null;
      // A newer frame kept since, or this one given up: the record says which.
      this.recordDirty = true;
      if (!unchanged()) this.dataDirty = true;
      if (!this.flushing) this.schedule();
    });
    return done;
  }

  private async keepRecord(): Promise<void> {
    const state = this.store.getState();
    const data = !state.dataset ? 'none' : this.hasData && this.kept?.dataset === state.dataset ? 'kept' : 'notKept';
    const { bytes } = recordBytes(state, data, this.maxRecordBytes);
    try {
      await this.invoke('plugin:recovery|keep_record', bytes);
    } catch {
      // Kept as before; the next change tries again.
    }
  }
}
