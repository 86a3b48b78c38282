// Records that cross the boundaries between the interface's subsystems, the engine
// worker and the files the program reads and writes. Plain JSON-shaped data only.

/** One cell of a data set: a number, a text, or null (missing). */
export type Cell = number | string | null;

export type VariableType = 'numeric' | 'string' | 'date';
export type MeasureLevel = 'scale' | 'nominal' | 'ordinal';

/** One column's metadata. */
export interface Variable {
  id: string;
  name: string;
  type: VariableType;
  label: string;
  /** Code written as text ("1", "2.5") to its label. */
  valueLabels: Record<string, string>;
  /** Numeric codes declared missing. */
  missingValues: number[];
  decimals: number;
  width: number;
  measure: MeasureLevel;
}

/** What a variable needs at least to be made: its name; everything else has a default. */
export type VariableInit = Partial<{ [K in keyof Variable]: Variable[K] | null }> & { name: string };

/** The fields of a data set; the `Dataset` class of model.ts carries them. */
export interface DatasetShape {
  variables: Variable[];
  rows: Cell[][];
}

export interface SortKey {
  name: string;
  ascending: boolean;
}

// ---- engine protocol -------------------------------------------------------

/** The variable record sent to the engine: exactly these five fields. */
export interface EngineVariable {
  name: string;
  type: VariableType;
  label: string;
  valueLabels: Record<string, string>;
  missingValues: number[];
}

/** The engine's copy of a data set: variables and one column of cells per variable name. */
export interface EnginePayload {
  variables: EngineVariable[];
  data: Record<string, Cell[]>;
}

/** How one column is written in the data set's binary frame (engine/frame.ts). */
export type FrameColumn =
  | { encoding: 'float64' }
  | { encoding: 'text'; entries: number; bytes: number; numbers: Record<string, number> };

export interface FrameHeader {
  version: number;
  rows: number;
  variables: EngineVariable[];
  columns: FrameColumn[];
  workspace?: unknown;
}

/** A data set's whole frame, waiting for its request id, and the header written in it. */
export interface FrameParts {
  header: FrameHeader;
  frame: ArrayBuffer;
}

/**
 * "loadKept" loads the workspace's frame that the page kept in the host under `key`;
 * "stop" ends the request whose id it carries (and gets no reply of its own).
 */
export type EngineRequestKind = 'init' | 'loadData' | 'loadKept' | 'run' | 'stop';

/** One message to the engine worker; fields a kind does not use are absent. */
export interface EngineRequest {
  id: number;
  kind: EngineRequestKind;
  method?: string;
  payload?: EnginePayload;
  /** "loadData" only, instead of `payload`: the data set's binary columns (ui/engine/frame.ts). */
  frame?: FrameParts;
  /** "loadKept" only. */
  key?: number;
  params?: Record<string, unknown>;
}

export interface EngineReplyOk {
  id: number;
  ok: true;
  result: unknown;
}

/**
 * A failure of the host's own part of an engine request (the engine could not start, ended,
 * sent nothing readable), which the page says in its own language; `key` names the
 * sentence and the other fields are the values it quotes.
 */
export interface HostProblem {
  key: string;
  code?: string;
  signal?: string;
  limit?: string;
  library?: string;
  status?: string;
}

export interface EngineReplyError {
  id: number;
  ok: false;
  error: string;
  /** Set when the host, not the engine, failed the request. */
  host?: HostProblem;
  /** The request was stopped on purpose. */
  stopped?: boolean;
  /** "loadKept" found no kept frame of its key; the page sends the frame itself. */
  notKept?: boolean;
}

export type EngineReply = EngineReplyOk | EngineReplyError;

/** Result of "init". */
export interface EngineInitResult {
  python: string;
}

/** Result of "loadData": rows and columns now loaded. */
export interface EngineLoadResult {
  n: number;
  k: number;
}

export type EngineStatus = 'idle' | 'loading' | 'ready' | 'error';

// ---- analysis results ------------------------------------------------------

export interface ResultColumn {
  key: string;
  label: string;
  align: 'left' | 'right';
}

export interface ResultTable {
  id: string;
  title: string;
  columns: ResultColumn[];
  /** Display texts in column order, already formatted by the engine. */
  rows: string[][];
  footnotes: string[];
}

/** A new variable proposed by a procedure. */
export interface ExportColumn {
  name: string;
  label: string;
  /** One number or null per row of the data set sent with the run. */
  values: (number | null)[];
}

/** The engine's answer to a run. */
export interface AnalysisResult {
  method: string;
  title: string;
  tables: ResultTable[];
  /** Raw numbers and names for interpretations, charts, tables and diagnostics; per procedure. */
  summary: Record<string, unknown>;
  n: number;
  warnings: string[];
  notes: string[];
  exports?: ExportColumn[];
}

/** Passed by a scenario step or a diagnostic rerun to the analysis runner. */
export interface ScenarioRunContext {
  scenarioRunId: string;
  scenarioId: string;
  stepId: string;
  stepOrder: number;
}

/** Bins, box numbers, means and points reduced from a run's rows for its charts (output/chartRows). */
export type ChartData = { readonly [key: string]: unknown };

/** One entry of the results list. */
export interface ResultRecord {
  id: string;
  analysisId: string;
  title: string;
  /** Milliseconds since the epoch. */
  timestamp: number;
  result: AnalysisResult;
  rowsUsed?: number[];
  /** What the card's charts draw from the cases of the run, kept when the run ended; null when
   * there was no data set (then no charts). Plain data, like the rest of the record. */
  chartData?: ChartData | null;
  splitGroup?: string;
  scenarioRunId?: string;
  scenarioId?: string;
  scenarioStepId?: string;
  scenarioStepOrder?: number;
  scenarioParams?: Record<string, unknown>;
}

/** One recorded analysis of the analysis script. */
export interface ScriptCommand {
  method: string;
  params: Record<string, unknown>;
  title: string;
}

/** The saved analysis-script file. */
export interface AnalysisScriptFile {
  version: 1;
  tool: 'nimbra';
  /** UTC, ISO 8601 with milliseconds and the suffix Z. */
  exportedAt: string;
  commands: ScriptCommand[];
}

/** Rule-based reading of one result, in the interface language current when built. */
export interface Interpretation {
  conclusions: string[];
  paperText: string;
  cautions: string[];
}

export type ChartKind = 'histogram' | 'boxplot' | 'bar' | 'errorbar' | 'heatmap' | 'scatter' | 'line';

export interface ChartSpec {
  kind: ChartKind;
  title: string;
  /** The chart library's option record. */
  option: Record<string, unknown>;
}

// ---- workspace state -------------------------------------------------------

/** One line of the operation log, already a display text. */
export type OperationLogLine = string;

export type ActiveView = 'data' | 'variables';

/** Runs a command of the menu table or the chooser by its id ("file:open", "data:compute"). */
export type CommandCallback = (commandId: string) => void;

export type DataDialogName =
  | 'compute'
  | 'recode'
  | 'missing'
  | 'sort'
  | 'filter'
  | 'split'
  | 'impute'
  | 'merge'
  | 'aggregate'
  | 'weight';

export type HelpDialogName = 'help' | 'about' | 'feedback';

export type ScenarioStepName = 'input' | 'precheck' | 'running' | 'results';

/** Input values of a scenario: field key to its value. */
export type ScenarioValues = Record<string, unknown>;

/** The guided scenario in progress. */
export interface ScenarioFlow {
  scenarioId: string;
  step: ScenarioStepName;
  values: ScenarioValues;
  completedStepIds: string[];
  failedStepId: string | null;
  runId: string | null;
}

/** Which fields `updateVariable` may change. */
export type VariablePatch = Partial<
  Pick<Variable, 'name' | 'type' | 'label' | 'decimals' | 'measure' | 'valueLabels' | 'missingValues'>
>;

// ---- settings --------------------------------------------------------------

export type Locale = 'zh-CN' | 'en-US';

export interface SettingsState {
  aiEnabled: boolean;
  provider: string;
  baseUrl: string;
  model: string;
  temperature: number;
  locale: Locale;
}

/** A snapshot of the settings plus the in-memory AI key, read afresh by every AI request. */
export interface AiConfig extends SettingsState {
  apiKey: string;
}

/** A flat map from a text key to its template. */
export type Dictionary = Record<string, string>;

/** The shape of every file under i18n/dict/. */
export type DictionaryFamily = Record<Locale, Dictionary>;
