// After the window reloaded a lost page: the workspace the page kept in the host comes back
// (the data set with every variable attribute, the results, filter, split, weight, logs and
// script), and one sentence says what happened.
import { decodeFrameRows } from '../engine/frame';
import type { AppState } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import type { HostInvoke } from './keeper';
import { showRecoveryNotice } from './notice';
import { readHeader, readRecord, type WorkspaceRecord } from './record';

interface RestoreAnswer {
  lost: boolean;
  dropped: boolean;
  record: boolean;
  data: { key: number; pieces: number; total: number } | null;
}

export interface RestoreStore {
  getState(): AppState;
  setState(partial: Partial<AppState>): void;
}

/** Two frames in a row without a change to the document: charts are made one a frame. */
const QUIET_FRAMES = 2;

/**
 * Settles once the page has drawn what it was just given: after QUIET_FRAMES frames with no
 * change to the document, or after `longestMs` however busy it stays.
 */
export function pageDrawn(longestMs = 5000): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || typeof MutationObserver !== 'function') return Promise.resolve();
  return new Promise((resolve) => {
    let quiet = 0;
    const observer = new MutationObserver(() => (quiet = 0));
    const done = () => {
      observer.disconnect();
      clearTimeout(longest);
      resolve();
    };
    // A window out of sight draws no frames; the time bound still ends the wait.
    const longest = setTimeout(done, longestMs);
    observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true, characterData: true });
    const frame = () => {
      if (++quiet > QUIET_FRAMES) done();
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

async function readData(invoke: HostInvoke, data: NonNullable<RestoreAnswer['data']>): Promise<{ dataset: Dataset; name: string }> {
  const bytes = new Uint8Array(data.total);
  let at = 0;
  for (let index = 0; index < data.pieces; index++) {
    const piece = new Uint8Array(await invoke<ArrayBuffer>('plugin:recovery|restore_data', { key: data.key, index }));
    if (at + piece.byteLength > bytes.byteLength) throw new Error('kept pieces beyond their frame');
    bytes.set(piece, at);
    at += piece.byteLength;
  }
  if (at !== bytes.byteLength) throw new Error('kept pieces short of their frame');
  const { header, rows } = decodeFrameRows(bytes);
  const workspace = readHeader(header.workspace);
  const variables = (workspace?.variables ?? header.variables).map((v) => createVariable(v));
  const dataset = new Dataset(variables, []);
  dataset.rows = rows;
  return { dataset, name: workspace?.name ?? '' };
}

function applyRecord(store: RestoreStore, record: WorkspaceRecord | null, data: { dataset: Dataset; name: string } | null): void {
  const fields: Partial<AppState> = {};
  if (data) Object.assign(fields, { dataset: data.dataset, datasetName: data.name, scenarioWallOpen: false });
  if (record) {
    Object.assign(fields, {
      filterExpression: record.filterExpression,
      splitVariable: record.splitVariable,
      weightVariable: record.weightVariable,
      dataRevision: record.dataRevision,
      activeView: record.activeView,
      results: record.results,
      opLogs: record.opLogs,
      analysisScript: record.analysisScript,
    });
  }
  store.setState(fields);
}

/**
 * Brings back what the host kept, unless the user has opened data meanwhile. Returns the
 * key of the kept frame now the workspace's data set, for the keeper to go on from.
 * The page counts as settled only once `drawn` says the restored workspace is drawn: a
 * workspace whose drawing ends the page is then lost again before it settles, and the
 * host stops bringing it back after a few such losses.
 */
export async function restoreWorkspace(
  invoke: HostInvoke,
  store: RestoreStore,
  drawn: () => Promise<void> = pageDrawn,
): Promise<{ key: number } | null> {
  let answer: RestoreAnswer;
  try {
    answer = await invoke<RestoreAnswer>('plugin:recovery|restore');
  } catch {
    return null;
  }
  const settle = () => invoke('plugin:recovery|settled').catch(() => undefined);
  if (!answer.data && !answer.record) {
    if (answer.lost) showRecoveryNotice('lost');
    await settle();
    return null;
  }
  if (answer.lost) showRecoveryNotice('restoring');
  const untouched = store.getState().dataset;
  try {
    const record = answer.record ? readRecord(await invoke('plugin:recovery|restore_record')) : null;
    const wanted = answer.data && (!record || record.data === 'kept') ? answer.data : null;
    const data = wanted ? await readData(invoke, wanted) : null;
    const touched = store.getState().dataset !== untouched;
    applyRecord(store, record, touched ? null : data);
    await drawn();
    await settle();
    if (answer.lost) {
      if (record?.data === 'notKept' && !data) showRecoveryNotice('resultsOnly');
      else if (record && record.droppedResults > 0) showRecoveryNotice('restoredSome', record.droppedResults);
      else showRecoveryNotice('restored');
    }
    return data && wanted && !touched ? { key: wanted.key } : null;
  } catch {
    await settle();
    if (answer.lost) showRecoveryNotice('lost');
    return null;
  }
}
