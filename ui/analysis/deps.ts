// What the runner and the script replay need of the engine client, the application store,
// the dictionaries and the clock. engineBridge.ts wires the live ones; tests pass their own.
import type { Dataset } from '../workspace/model';
import type { AnalysisResult, ResultRecord, ScriptCommand } from '../workspace/types';
import type { AnalysisParams, TranslateFn } from './types';

/** What the runner needs of the engine client. */
export interface AnalysisEngine {
  /**
   * Loads `dataset` (when the engine lacks that object at that revision) and runs the
   * method on it, as one unit, so no other caller's load can slip in between.
   * A null data set runs without loading.
   */
  runOn(dataset: Dataset | null, revision: number, method: string, params: AnalysisParams, signal?: AbortSignal): Promise<AnalysisResult>;
  invalidate(): void;
}

/** The store fields and actions a run reads and calls. */
export interface RunnerStore {
  getState(): {
    dataset: Dataset | null;
    filterExpression: string | null;
    splitVariable: string | null;
    weightVariable: string | null;
    dataRevision: number;
    addResult(record: ResultRecord): void;
    recordAnalysis(command: ScriptCommand): void;
    bumpRevision(line?: string | null): void;
  };
}

export interface RunnerDeps {
  engine: AnalysisEngine;
  store: RunnerStore;
  translate: TranslateFn;
  getLocale(): string;
  /** Milliseconds since the epoch, for record time stamps. */
  now(): number;
  /** The local time of day, for operation-log lines. */
  timeOfDay(): string;
  /** Stops the run: the group in progress ends at once and no later group is run. */
  signal?: AbortSignal;
}

// ---- replay ---------------------------------------------------------------------------

/** What a replay needs of the engine client. */
export interface ScriptEngine {
  loadData(dataset: Dataset, revision: number): Promise<unknown>;
  /** Loads the data set when the engine lacks it and runs, as one unit of the queue. */
  runOn(dataset: Dataset | null, revision: number, method: string, params: AnalysisParams): Promise<AnalysisResult>;
}

export interface ScriptStore {
  getState(): {
    dataset: Dataset | null;
    dataRevision: number;
    analysisScript: ScriptCommand[];
    addResult(record: ResultRecord): void;
  };
}

export interface ScriptDeps {
  engine: ScriptEngine;
  store: ScriptStore;
  translate: TranslateFn;
  getLocale(): string;
  now(): number;
  /** A blocking message box. */
  showMessage(text: string): void | Promise<void>;
}
