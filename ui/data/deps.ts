// What the data views and dialogs reach outside the interface: the engine client and
// the clock. Tests replace the fields.
import { engineClient } from '../engine/client';
import { useAppStore } from '../workspace/appStore';
import type { Dataset } from '../workspace/model';
import type { AnalysisResult } from '../workspace/types';
import { localTimeOfDay } from '../workspace/dateTime';

export interface DataEngine {
  invalidate(): void;
  /** A load of the data set (when the engine lacks it) and one run, as one queue entry. */
  runOn(dataset: Dataset, revision: number, method: string, params: Record<string, unknown>): Promise<AnalysisResult>;
}

export const dataDeps: { engine: DataEngine; timeOfDay: () => string } = {
  engine: engineClient,
  timeOfDay: localTimeOfDay,
};

/** The end of every change of the stored cells or variables: the engine's copy is stale, log it, new revision. */
export function commitDataChange(line: string | null): void {
  dataDeps.engine.invalidate();
  useAppStore.getState().bumpRevision(line);
}
