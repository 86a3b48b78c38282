// The analysis dialog's one set of state (parameters, the analysis they were made for,
// the running mark, the error text). It lives outside the view so it survives hiding, and
// it is prepared the moment the store opens an analysis.
import { create } from 'zustand';
import { useAppStore } from '../workspace/appStore';
import { translate } from '../workspace/i18n';
import type { ResultRecord } from '../workspace/types';
import { defaultParams, getAnalysis, validateParams } from './catalogue';
import { runAnalysis } from './runner';
import type { AnalysisDefinition, AnalysisParams } from './types';
import { messageOf } from '../workspace/errors';
import { isStopped } from '../engine/client';
import { defaultRunnerDeps } from './engineBridge';

export interface AnalysisDialogState {
  params: AnalysisParams;
  preparedFor: string | null;
  /** Raised whenever the parameters are made afresh; a run only lands in the preparation it started from. */
  preparation: number;
  running: boolean;
  /** When the run in progress began (ms since the epoch); null while none runs. */
  startedAt: number | null;
  /** Stop was pressed and the run has not ended yet. */
  stopping: boolean;
  errorText: string;
}

export const initialDialogState = (): AnalysisDialogState => ({
  params: {},
  preparedFor: null,
  preparation: 0,
  running: false,
  startedAt: null,
  stopping: false,
  errorText: '',
});

export const useAnalysisDialogState = create<AnalysisDialogState>()(() => initialDialogState());

/** Fresh defaults when another analysis is shown; the last one keeps its parameters and error. */
export function prepareDialog(analysisId: string): void {
  const state = useAnalysisDialogState.getState();
  const definition = getAnalysis(analysisId);
  if (!definition || state.preparedFor === analysisId) return;
  useAnalysisDialogState.setState({
    params: defaultParams(definition),
    preparedFor: analysisId,
    preparation: state.preparation + 1,
    errorText: '',
  });
}

export function setDialogParam(key: string, value: unknown): void {
  useAnalysisDialogState.setState((s) => ({ params: { ...s.params, [key]: value } }));
}

// An id the catalogue lacks changes nothing: the menu offers only the catalogue's analyses,
// and a script that names another method is refused when it is replayed.
useAppStore.subscribe((state, previous) => {
  const open = state.analysisDialog;
  if (!open || open === previous.analysisDialog) return;
  if (getAnalysis(open.analysisId)) prepareDialog(open.analysisId);
  else useAppStore.setState({ analysisDialog: previous.analysisDialog });
});

/** The runner as the dialog calls it; `signal` aborts when Stop is pressed. */
export type RunFn = (definition: AnalysisDefinition, params: AnalysisParams, signal: AbortSignal) => Promise<ResultRecord[]>;

const runWithStop: RunFn = (definition, params, signal) =>
  runAnalysis(definition, params, undefined, { ...defaultRunnerDeps(), signal });

// The run in progress can be stopped through this; one run at a time.
let stopping: AbortController | null = null;

/** A run shows its elapsed time and a Stop button once it has run this long. */
export const STOP_AFTER_MS = 2000;

/**
 * Run: validate against the current data set, run, then close on success or show the
 * failure unchanged. A run that ends after the dialog was prepared for another analysis
 * neither closes that dialog nor writes into it; its results are stored all the same.
 */
export async function runFromDialog(definition: AnalysisDefinition, run: RunFn = runWithStop): Promise<void> {
  const { params, preparation } = useAnalysisDialogState.getState();
  const messages = validateParams(definition, params, translate, useAppStore.getState().dataset);
  if (messages.length > 0) {
    useAnalysisDialogState.setState({ errorText: messages.join('\n') });
    return;
  }
  useAnalysisDialogState.setState({ errorText: '', running: true, startedAt: Date.now(), stopping: false });
  const stillOurs = () => useAnalysisDialogState.getState().preparation === preparation;
  const controller = new AbortController();
  stopping = controller;
  try {
    await run(definition, params, controller.signal);
    if (stillOurs() && useAppStore.getState().analysisDialog?.analysisId === definition.id) useAppStore.getState().closeAnalysis();
  } catch (error) {
    // A stopped run leaves the dialog as it was before it: no error to show.
    if (stillOurs() && !isStopped(error)) useAnalysisDialogState.setState({ errorText: messageOf(error) });
  } finally {
    if (stopping === controller) stopping = null;
    useAnalysisDialogState.setState({ running: false, startedAt: null, stopping: false });
  }
}

/** Stop: the run in progress ends as soon as the engine is stopped; the dialog stays open. */
export function stopDialogRun(): void {
  if (!stopping || stopping.signal.aborted) return;
  useAnalysisDialogState.setState({ stopping: true });
  stopping.abort();
}
