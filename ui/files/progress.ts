// The file import under way, if any, for the progress overlay: how much has been read and
// how to stop it.
import { create } from 'zustand';
import type { ImportProgressReport } from './parsers';

export interface ImportProgressState {
  /** The file being read, or null when no import runs. */
  fileName: string | null;
  phase: ImportProgressReport['phase'];
  bytesRead: number;
  totalBytes: number | null;
  /** Of the whole import so far, 0 to 1, or null when the parse cannot tell. */
  fraction: number | null;
  /** Stops the import; null while none runs. */
  cancel: (() => void) | null;
  start(fileName: string, cancel: () => void): void;
  update(progress: ImportProgressReport): void;
  finish(): void;
}

const IDLE = { fileName: null, phase: 'read', bytesRead: 0, totalBytes: null, fraction: 0, cancel: null } as const;

const clamp = (fraction: number) => Math.max(0, Math.min(1, fraction));

export const useImportProgress = create<ImportProgressState>((set) => ({
  ...IDLE,
  start: (fileName, cancel) => set({ ...IDLE, fileName, cancel }),
  update: (progress) =>
    set(
      progress.phase === 'read'
        ? {
            phase: 'read',
            bytesRead: progress.bytesRead,
            totalBytes: progress.totalBytes,
            fraction: progress.totalBytes ? clamp(progress.bytesRead / progress.totalBytes) : null,
          }
        : { phase: 'parse', fraction: progress.fraction === undefined ? null : clamp(progress.fraction) },
    ),
  finish: () => set(IDLE),
}));

/** A size in bytes as people read it: 840 KB, 12.3 MB, 1.25 GB. */
export function sizeText(bytes: number): string {
  if (bytes < 1024 * 1024) return `${Math.ceil(bytes / 1024)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}
