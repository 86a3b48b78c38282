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

export interface AnalysisDialogState {
  params: AnalysisParams;
  preparedFor: string | null;
  /** Raised whenever the parameters are made afresh; a run only lands in the preparation it started from. */
  preparation: number;
  running: boolean;
  errorText: string;
}

export const initialDialogState = (): AnalysisDialogState => ({
  params: {},
  preparedFor: null,
  preparation: 0,
  running: false,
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

useAppStore.subscribe((state, previous) => {
  if (state.analysisDialog && state.analysisDialog !== previous.analysisDialog) prepareDialog(state.analysisDialog.analysisId);
});

export type RunFn = (definition: AnalysisDefinition, params: AnalysisParams) => Promise<ResultRecord[]>;

/**
 * Run: validate against the current data set, run, then close on success or show the
 * failure unchanged. A run that ends after the dialog was prepared for another analysis
 * neither closes that dialog nor writes into it; its results are stored all the same.
 */
export async function runFromDialog(definition: AnalysisDefinition, run: RunFn = runAnalysis): Promise<void> {
  const { params, preparation } = useAnalysisDialogState.getState();
  const messages = validateParams(definition, params, translate, useAppStore.getState().dataset);
  if (messages.length > 0) {
    useAnalysisDialogState.setState({ errorText: messages.join('\n') });
    return;
  }
  useAnalysisDialogState.setState({ errorText: '', running: true });
  const stillOurs = () => useAnalysisDialogState.getState().preparation === preparation;
  try {
    await run(definition, params);
    if (stillOurs() && useAppStore.getState().analysisDialog?.analysisId === definition.id) useAppStore.getState().closeAnalysis();
  } catch (error) {
    if (stillOurs()) useAnalysisDialogState.setState({ errorText: messageOf(error) });
  } finally {
    useAnalysisDialogState.setState({ running: false });
  }
}
