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

// A stored result never changes, so its text is written once however often the record is.
const resultTexts = new WeakMap<ResultRecord, { text: string; bytes: number }>();

function resultText(record: ResultRecord): { text: string; bytes: number } {
  let known = resultTexts.get(record);
  if (!known) {
    const text = JSON.stringify(record);
    known = { text, bytes: encoder.encode(text).length };
    resultTexts.set(record, known);
  }
  return known;
}

const utf8Length = (text: string) => encoder.encode(text).length;

/** The record's JSON text, with as many of the newest results as keep its UTF-8 within `maxBytes`. */
export function recordText(fields: RecordFields, data: RecordData, maxBytes = MAX_RECORD_BYTES): { text: string; droppedResults: number } {
  const results = fields.results.map(resultText);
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
  const withResults = (dropped: number, texts: string) => `${head},"droppedResults":${dropped},"results":[${texts}]}`;
  // Counted exactly, so that a record at the bound keeps every result that fits.
  const fixed = utf8Length(withResults(0, '')) - 1;
  let first = results.length;
  let kept = 0;
  while (first > 0) {
    const next = first - 1;
    const commas = results.length - next - 1;
    const size = fixed + String(next).length + kept + results[next].bytes + commas;
    if (size > maxBytes) break;
    kept += results[next].bytes;
    first = next;
  }
  const text = withResults(first, results.slice(first).map((r) => r.text).join(','));
  return { text, droppedResults: first };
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
