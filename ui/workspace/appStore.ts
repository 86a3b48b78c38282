// The interface's working state: data set, engine status, results, open dialogs,
// filter/split/weight, data revision with its operation log, the analysis script and
// the guided scenario flow. Nothing here is persisted.
import { create } from 'zustand';
import { Dataset, parseNumber } from './model';
import { variableNameError } from './variableName';
import type {
  ActiveView,
  Cell,
  DataDialogName,
  EngineStatus,
  HelpDialogName,
  HostProblem,
  OperationLogLine,
  ResultRecord,
  ScenarioFlow,
  ScenarioStepName,
  ScenarioValues,
  ScriptCommand,
  VariablePatch,
} from './types';

export interface AppFields {
  dataset: Dataset | null;
  datasetName: string;
  activeView: ActiveView;
  engineStatus: EngineStatus;
  engineError: string;
  /** What the host said when the engine failed, so the sentence follows the language. */
  engineProblem: HostProblem | null;
  results: ResultRecord[];
  analysisDialog: { analysisId: string } | null;
  scenarioWallOpen: boolean;
  scenarioFlow: ScenarioFlow | null;
  /** An interface text key shown by the scenario chooser; empty for none. */
  scenarioError: string;
  settingsOpen: boolean;
  dataDialog: DataDialogName | null;
  filterExpression: string | null;
  splitVariable: string | null;
  weightVariable: string | null;
  dataRevision: number;
  opLogs: OperationLogLine[];
  analysisScript: ScriptCommand[];
  helpDialog: HelpDialogName | null;
  tutorialOpen: boolean;
}

export interface AppActions {
  setDataset(dataset: Dataset | null | undefined, name?: string | null): void;
  setActiveView(view: ActiveView): void;
  setEngineStatus(status: EngineStatus, error?: string | null, problem?: HostProblem | null): void;

  addResult(record: ResultRecord): void;
  removeResult(id: string): void;
  clearResults(): void;

  openAnalysis(analysisId: string): void;
  closeAnalysis(): void;
  openSettings(): void;
  closeSettings(): void;
  openDataDialog(name: DataDialogName): void;
  closeDataDialog(): void;
  openHelp(which: HelpDialogName): void;
  closeHelp(): void;
  openTutorial(): void;
  closeTutorial(): void;

  openScenarioWall(): void;
  showScenarioWall(): void;
  closeScenarioWall(): void;
  openScenario(scenarioId: string): void;
  closeScenarioFlow(): void;
  restartScenario(): void;
  updateScenarioValues(values: ScenarioValues): void;
  setScenarioStep(step: ScenarioStepName): void;
  startScenarioRun(runId: string): void;
  completeScenarioStep(stepId: string): void;
  failScenarioStep(stepId: string): void;

  setFilter(expression: string | null | undefined): void;
  setSplit(variableName: string | null | undefined): void;
  setWeight(variableName: string | null | undefined): void;
  bumpRevision(line?: OperationLogLine | null): void;
  recordAnalysis(command: ScriptCommand): void;
  /** Returns an error text, or undefined on success (and for an unknown id). */
  updateVariable(variableId: string, patch: VariablePatch): string | undefined;
}

export type AppState = AppFields & AppActions;

export const SCENARIO_UNKNOWN_KEY = 'scenario.error.unknown';

/**
 * Gives the default input values of a known scenario, or undefined for an unknown id.
 * The scenario registry installs it with `setScenarioLookup` when it loads; until then
 * every id is unknown.
 */
export type ScenarioLookup = (scenarioId: string) => ScenarioValues | undefined;

let scenarioLookup: ScenarioLookup = () => undefined;

export function setScenarioLookup(lookup: ScenarioLookup): void {
  scenarioLookup = lookup;
}

export function createInitialAppFields(): AppFields {
  return {
    dataset: null,
    datasetName: '',
    activeView: 'data',
    engineStatus: 'idle',
    engineError: '',
    engineProblem: null,
    results: [],
    analysisDialog: null,
    scenarioWallOpen: false,
    scenarioFlow: null,
    scenarioError: '',
    settingsOpen: false,
    dataDialog: null,
    filterExpression: null,
    splitVariable: null,
    weightVariable: null,
    dataRevision: 0,
    opLogs: [],
    analysisScript: [],
    helpDialog: null,
    tutorialOpen: false,
  };
}

function trimmedOrNull(value: string | null | undefined): string | null {
  if (value === null || value === undefined) return null;
  const trimmed = String(value).trim();
  return trimmed === '' ? null : trimmed;
}

/** A flow back at its first step, inputs kept. */
function resetFlow(flow: ScenarioFlow, values: ScenarioValues = flow.values): ScenarioFlow {
  return { ...flow, values, step: 'input', completedStepIds: [], failedStepId: null, runId: null };
}

function convertCell(cell: Cell, toNumeric: boolean): Cell {
  if (cell === null) return null;
  if (toNumeric) return typeof cell === 'string' ? parseNumber(cell) : cell;
  return String(cell);
}

export const useAppStore = create<AppState>()((set, get) => {
  // Applies `change` to the current flow; without a flow an action does nothing.
  const withFlow = (change: (flow: ScenarioFlow) => ScenarioFlow) => {
    const flow = get().scenarioFlow;
    if (flow) set({ scenarioFlow: change(flow) });
  };

  return {
    ...createInitialAppFields(),

    setDataset: (dataset, name) =>
      set({ dataset: dataset ?? null, datasetName: dataset ? (name ?? '') : '' }),
    setActiveView: (activeView) => set({ activeView }),
    setEngineStatus: (engineStatus, error, problem) =>
      set({ engineStatus, engineError: error ?? '', engineProblem: problem ?? null }),

    addResult: (record) => set((s) => ({ results: [...s.results, record] })),
    removeResult: (id) => set((s) => ({ results: s.results.filter((r) => r.id !== id) })),
    clearResults: () => set({ results: [] }),

    openAnalysis: (analysisId) => set({ analysisDialog: { analysisId } }),
    closeAnalysis: () => set({ analysisDialog: null }),
    openSettings: () => set({ settingsOpen: true }),
    closeSettings: () => set({ settingsOpen: false }),
    openDataDialog: (dataDialog) => set({ dataDialog }),
    closeDataDialog: () => set({ dataDialog: null }),
    openHelp: (helpDialog) => set({ helpDialog }),
    closeHelp: () => set({ helpDialog: null }),
    openTutorial: () => set({ tutorialOpen: true }),
    closeTutorial: () => set({ tutorialOpen: false }),

    openScenarioWall: () => set({ scenarioWallOpen: true, scenarioError: '' }),
    showScenarioWall: () => set({ scenarioWallOpen: true, scenarioError: '' }),
    closeScenarioWall: () => set({ scenarioWallOpen: false, scenarioFlow: null, scenarioError: '' }),
    openScenario: (scenarioId) => {
      const defaults = scenarioLookup(scenarioId);
      if (defaults === undefined) {
        set({ scenarioWallOpen: true, scenarioError: SCENARIO_UNKNOWN_KEY });
        return;
      }
      const current = get().scenarioFlow;
      let flow: ScenarioFlow;
      if (current && current.scenarioId === scenarioId) {
        flow = current.step === 'results' ? resetFlow(current) : current;
      } else {
        flow = {
          scenarioId,
          step: 'input',
          values: { ...defaults },
          completedStepIds: [],
          failedStepId: null,
          runId: null,
        };
      }
      set({ scenarioWallOpen: false, scenarioError: '', scenarioFlow: flow });
    },
    closeScenarioFlow: () => set({ scenarioFlow: null, scenarioWallOpen: false, scenarioError: '' }),
    restartScenario: () => withFlow((flow) => resetFlow(flow)),
    updateScenarioValues: (values) => withFlow((flow) => resetFlow(flow, { ...flow.values, ...values })),
    setScenarioStep: (step) => withFlow((flow) => ({ ...flow, step })),
    startScenarioRun: (runId) => withFlow((flow) => ({ ...flow, step: 'running', runId, failedStepId: null })),
    completeScenarioStep: (stepId) =>
      withFlow((flow) => ({
        ...flow,
        completedStepIds: flow.completedStepIds.includes(stepId)
          ? flow.completedStepIds
          : [...flow.completedStepIds, stepId],
        failedStepId: null,
      })),
    failScenarioStep: (stepId) => withFlow((flow) => ({ ...flow, step: 'precheck', failedStepId: stepId })),

    setFilter: (expression) =>
      set((s) => ({ filterExpression: trimmedOrNull(expression), dataRevision: s.dataRevision + 1 })),
    setSplit: (name) => set((s) => ({ splitVariable: trimmedOrNull(name), dataRevision: s.dataRevision + 1 })),
    setWeight: (name) => set((s) => ({ weightVariable: trimmedOrNull(name), dataRevision: s.dataRevision + 1 })),
    bumpRevision: (line) =>
      set((s) => ({
        dataRevision: s.dataRevision + 1,
        opLogs: line ? [...s.opLogs, line] : s.opLogs,
      })),
    recordAnalysis: (command) => set((s) => ({ analysisScript: [...s.analysisScript, command] })),

    updateVariable: (variableId, patch) => {
      const dataset = get().dataset;
      const index = dataset ? dataset.variables.findIndex((v) => v.id === variableId) : -1;
      if (!dataset || index < 0) return undefined;
      const variable = dataset.variables[index];

      // Validate the name before anything of the patch is applied.
      let newName = variable.name;
      if (patch.name !== undefined && patch.name !== variable.name) {
        newName = String(patch.name ?? '').trim();
        if (newName === '') return '变量名不能为空';
        if (dataset.variables.some((v, i) => i !== index && v.name === newName)) {
          return `变量名「${newName}」已存在`;
        }
        const invalid = variableNameError(newName);
        if (invalid !== undefined) return invalid;
      }
      variable.name = newName;

      if (patch.type !== undefined && patch.type !== variable.type) {
        const toNumeric = patch.type === 'numeric';
        for (const row of dataset.rows) {
          // Positions past the end of a short row read as null and stay absent.
          if (index < row.length) row[index] = convertCell(row[index], toNumeric);
        }
        variable.type = patch.type;
      }
      if (patch.label !== undefined) variable.label = patch.label;
      if (patch.decimals !== undefined) variable.decimals = patch.decimals;
      if (patch.measure !== undefined) variable.measure = patch.measure;
      if (patch.valueLabels !== undefined) variable.valueLabels = { ...patch.valueLabels };
      if (patch.missingValues !== undefined) variable.missingValues = [...patch.missingValues];

      set((s) => ({ dataRevision: s.dataRevision + 1 }));
      return undefined;
    },
  };
});
