// What the page keeps in the host besides the data frame: the results, the case selection
// settings, the logs and the script, as one JSON record, and how it comes back.
import type { AppFields } from '../workspace/appStore';
import type { ActiveView, OperationLogLine, ResultRecord, ScriptCommand, Variable } from '../workspace/types';

/** The host keeps no larger record (its own bound is the same). */
export const MAX_RECORD_BYTES = 256 * 1024 * 1024;

export type RecordData = 'kept' | 'notKept' | 'none';

export interface WorkspaceRecord {
  version: 1;
  /** The workspace's data set: its frame kept beside the record, not kept (too large), or none open. */
  data: RecordData;
  filterExpression: string | null;
  splitVariable: string | null;
  weightVariable: string | null;
  dataRevision: number;
  activeView: ActiveView;
  /** The newest results that fit the bound, oldest first. */
  results: ResultRecord[];
  /** How many older results did not fit. */
  droppedResults: number;
  opLogs: OperationLogLine[];
  analysisScript: ScriptCommand[];
}

/** What the data frame's header carries for the workspace beside the engine's five fields. */
export interface WorkspaceHeader {
  name: string;
  variables: Variable[];
}

export type RecordFields = Pick<
  AppFields,
  'filterExpression' | 'splitVariable' | 'weightVariable' | 'dataRevision' | 'activeView' | 'results' | 'opLogs' | 'analysisScript'
>;

const encoder = new TextEncoder();

// A stored result never changes, so its UTF-8 is written once however often the record is,
// and goes with the result: nothing here holds a result that left the list.
const resultBytes = new WeakMap<ResultRecord, Uint8Array>();

function bytesOf(record: ResultRecord): Uint8Array {
  let known = resultBytes.get(record);
  if (!known) {
    known = encoder.encode(JSON.stringify(record));
    resultBytes.set(record, known);
  }
  return known;
}

/**
 * The record's JSON as UTF-8, with as many of the newest results as keep it within
 * `maxBytes`. Put together from each result's bytes, so a change costs one body of the
 * record's size and no text of it.
 */
export function recordBytes(fields: RecordFields, data: RecordData, maxBytes = MAX_RECORD_BYTES): { bytes: Uint8Array; droppedResults: number } {
  const results = fields.results.map(bytesOf);
  const rest = JSON.stringify({
    version: 1,
    data,
    filterExpression: fields.filterExpression,
    splitVariable: fields.splitVariable,
    weightVariable: fields.weightVariable,
    dataRevision: fields.dataRevision,
    activeView: fields.activeView,
    opLogs: fields.opLogs,
    analysisScript: fields.analysisScript,
  });
  const head = rest.slice(0, -1);
  const tail = encoder.encode(']}');
  // Counted exactly, so that a record at the bound keeps every result that fits.
  const fixed = encoder.encode(`${head},"droppedResults":,"results":[`).length + tail.length;
  let first = results.length;
  let kept = 0;
  while (first > 0) {
    const next = first - 1;
    const commas = results.length - next - 1;
    const size = fixed + String(next).length + kept + results[next].length + commas;
    if (size > maxBytes) break;
    kept += results[next].length;
    first = next;
  }
  const opening = encoder.encode(`${head},"droppedResults":${first},"results":[`);
  const commas = Math.max(0, results.length - first - 1);
  const bytes = new Uint8Array(opening.length + kept + commas + tail.length);
  bytes.set(opening, 0);
  let at = opening.length;
  for (let i = first; i < results.length; i++) {
    if (i > first) bytes[at++] = 0x2c; // ','
    bytes.set(results[i], at);
    at += results[i].length;
  }
  bytes.set(tail, at);
  return { bytes, droppedResults: first };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

/** A record read back, or null when the text is none of ours. */
export function readRecord(value: unknown): WorkspaceRecord | null {
  if (!isRecord(value) || value.version !== 1) return null;
  return {
    version: 1,
    data: value.data === 'kept' || value.data === 'notKept' ? value.data : 'none',
    filterExpression: textOrNull(value.filterExpression),
    splitVariable: textOrNull(value.splitVariable),
    weightVariable: textOrNull(value.weightVariable),
    dataRevision: typeof value.dataRevision === 'number' ? value.dataRevision : 0,
    activeView: value.activeView === 'variables' ? 'variables' : 'data',
    results: listOf<ResultRecord>(value.results).filter((r) => isRecord(r) && typeof r.id === 'string' && isRecord(r.result)),
    droppedResults: typeof value.droppedResults === 'number' ? value.droppedResults : 0,
    opLogs: listOf<unknown>(value.opLogs).filter((line): line is string => typeof line === 'string'),
    analysisScript: listOf<ScriptCommand>(value.analysisScript).filter((c) => isRecord(c) && typeof c.method === 'string'),
  };
}

/** The header the workspace's frame carries, or null when it holds none. */
export function readHeader(value: unknown): WorkspaceHeader | null {
  if (!isRecord(value) || !Array.isArray(value.variables)) return null;
  return { name: typeof value.name === 'string' ? value.name : '', variables: value.variables as Variable[] };
}
