// The results list as shown: newest first, the steps of one scenario run gathered together.
import type { ResultRecord } from '../workspace/types';

export type ResultDisplayItem =
  | { type: 'single'; id: string; result: ResultRecord }
  | { type: 'scenario'; id: string; scenarioId: string; results: ResultRecord[] };

export function groupResultsForDisplay(records: readonly ResultRecord[]): ResultDisplayItem[] {
  const items: ResultDisplayItem[] = [];
  const runs = new Map<string, Extract<ResultDisplayItem, { type: 'scenario' }>>();
  for (const record of records) {
    const { scenarioRunId, scenarioId } = record;
    if (!scenarioRunId || !scenarioId) {
      items.push({ type: 'single', id: record.id, result: record });
      continue;
    }
    const run = runs.get(scenarioRunId);
    if (run) {
      run.results.push(record);
    } else {
      // A group keeps the place of its first record, so a later rerun does not move it up.
      const created = { type: 'scenario' as const, id: scenarioRunId, scenarioId, results: [record] };
      runs.set(scenarioRunId, created);
      items.push(created);
    }
  }
  for (const run of runs.values()) {
    // Array sort is stable: records of equal step order keep their stored order.
    run.results.sort((a, b) => (a.scenarioStepOrder ?? 0) - (b.scenarioStepOrder ?? 0));
  }
  return items.reverse();
}
