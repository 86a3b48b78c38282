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

/** How many display items share one box of the list. */
export const ITEMS_PER_BATCH = 10;

export interface DisplayBatch {
  key: number;
  items: ResultDisplayItem[];
}

/**
 * Puts the display items, newest first, into boxes of at most `size`, so that the window lays
 * out a long list as a few dozen boxes: a new card moves the boxes below it, not every card.
 * An item stays in the box it was first put in (`previous`, item id to box key), so deleting
 * one card does not move others between boxes, which would make them anew and lose what they
 * show; new items join the newest box while it has room. Returns the boxes and the ids' keys.
 */
export function batchItems(
  items: readonly ResultDisplayItem[],
  previous: ReadonlyMap<string, number>,
  size = ITEMS_PER_BATCH,
): { batches: DisplayBatch[]; keys: Map<string, number> } {
  const keys = new Map<string, number>();
  const batches: DisplayBatch[] = [];
  let nextKey = 0;
  for (const key of previous.values()) nextKey = Math.max(nextKey, key + 1);
  let open: DisplayBatch | null = null;
  // Oldest first: keys only grow along the list, so each box's items stay together.
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    const was = previous.get(item.id);
    let box: DisplayBatch;
    if (was !== undefined && (open === null || was > open.key)) box = { key: was, items: [] };
    else if (open !== null && open.items.length < size) box = open;
    else box = { key: nextKey++, items: [] };
    if (box !== open) {
      batches.push(box);
      open = box;
    }
    box.items.push(item);
    keys.set(item.id, box.key);
  }
  for (const batch of batches) batch.items.reverse();
  return { batches: batches.reverse(), keys };
}

/** A list's boxes from one arrangement to the next: each item stays in the box it was put in. */
export class BatchedList {
  private keys: ReadonlyMap<string, number> = new Map();

  arrange(items: readonly ResultDisplayItem[]): DisplayBatch[] {
    const { batches, keys } = batchItems(items, this.keys);
    this.keys = keys;
    return batches;
  }
}
