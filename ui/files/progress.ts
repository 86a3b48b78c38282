// The file import under way, if any, for the progress overlay.
import { create } from 'zustand';

export interface ImportProgressState {
  /** The file being read, or null when no import runs. */
  fileName: string | null;
  fraction: number;
  start(fileName: string): void;
  update(fraction: number): void;
  finish(): void;
}

export const useImportProgress = create<ImportProgressState>((set) => ({
  fileName: null,
  fraction: 0,
  start: (fileName) => set({ fileName, fraction: 0 }),
  update: (fraction) => set({ fraction: Math.max(0, Math.min(1, fraction)) }),
  finish: () => set({ fileName: null, fraction: 0 }),
}));
