import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EngineFailure } from '../engine/client';
import { AnalysisDialogHost } from './AnalysisDialog';
import { initialDialogState, useAnalysisDialogState, type RunFn } from './dialogState';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import type { ResultRecord, VariableInit } from '../workspace/types';
import type { AnalysisDefinition, AnalysisParams } from './types';

function data(columns: VariableInit[] = [{ name: 'score' }, { name: 'y' }, { name: 'city', type: 'string' }, { name: 'when', type: 'date' }]): Dataset {
  return new Dataset(columns.map(createVariable), [[1, 2, 'a', '2026-01-01']]);
}

interface Deferred {
  resolve: (records: ResultRecord[]) => void;
  reject: (error: Error) => void;
}

/** A runner fake that records its calls and settles when the test says so. */
function controlledRun() {
  const calls: { id: string; params: AnalysisParams }[] = [];
  const pending: Deferred[] = [];
  const run: RunFn = (definition: AnalysisDefinition, params: AnalysisParams) => {
    calls.push({ id: definition.id, params });
    return new Promise<ResultRecord[]>((resolve, reject) => pending.push({ resolve, reject }));
  };
  return { run, calls, pending };
}

const available = (picker = 0) => within(screen.getAllByRole('listbox', { name: 'Available variables' })[picker]);
const selected = (picker = 0) => within(screen.getAllByRole('listbox', { name: 'Selected variables' })[picker]);
const okButton = () => screen.getByRole('button', { name: /^(OK|Computing…)$/ });
const errorBox = () => screen.queryByRole('alert')?.textContent ?? null;

function open(id: string) {
  act(() => useAppStore.getState().openAnalysis(id));
}

async function settle(action: () => void) {
  await act(async () => {
    action();
    await Promise.resolve();
  });
}

beforeEach(() => {
  useSettingsStore.getState().update({ locale: 'en-US' });
  useAppStore.setState({ ...createInitialAppFields(), dataset: data(), engineStatus: 'ready' });
  useAnalysisDialogState.setState(initialDialogState());
});

afterEach(cleanup);

describe('drawing and validation', () => {
  it('titles the dialog by category and name and refuses a run with nothing chosen', () => {
    const { run, calls } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('ttest_ind');
    expect(screen.getByRole('heading').textContent).toBe('Compare Means: Independent-Samples t Test');
    fireEvent.click(okButton());
    expect(errorBox()).toBe(
      ['Please select Test Variable(s) (dependent)', 'Please select Grouping Variable (exactly two levels)', 'Test variable and grouping variable must differ'].join('\n'),
    );
    expect(calls).toEqual([]);
  });

  it('refuses one variable chosen in both pickers', () => {
    const { run, calls } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('ttest_ind');
    fireEvent.doubleClick(available(0).getByText('score'));
    fireEvent.doubleClick(available(1).getByText('score'));
    fireEvent.click(okButton());
    expect(errorBox()).toBe('Test variable and grouping variable must differ');
    expect(calls).toEqual([]);
  });

  it('offers only the accepted types, and every variable where none is named', () => {
    render(<AnalysisDialogHost />);
    open('ttest_one');
    expect(available().getAllByRole('option').map((o) => o.textContent)).toEqual(['score', 'y']);
    open('chi_gof');
    expect(available().getAllByRole('option').map((o) => o.textContent)).toEqual(['score', 'y', 'city', 'when']);
  });

  it('replaces the choice of a single-variable picker and moves with the buttons', () => {
    const { run, calls } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('ttest_one');
    const moveIn = screen.getByRole('button', { name: 'Move in' });
    expect((moveIn as HTMLButtonElement).disabled).toBe(true);
    fireEvent.doubleClick(available().getByText('score'));
    fireEvent.click(available().getByText('y'));
    fireEvent.click(moveIn);
    expect(selected().getAllByRole('option').map((o) => o.textContent)).toEqual(['y']);
    fireEvent.click(okButton());
    expect(calls[0].params).toEqual({ variable: 'y', testValue: 0 });
  });

  it('refuses a typed number outside the box bounds with the range, and sends the other controls as set', () => {
    const { run, calls } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('bootstrap');
    fireEvent.doubleClick(available().getByText('score'));
    fireEvent.change(screen.getByLabelText('Confidence level (%)'), { target: { value: '5' } });
    fireEvent.change(screen.getByLabelText('Statistic'), { target: { value: 'median' } });
    // An emptied box gives 0, which this box's bounds leave out.
    fireEvent.change(screen.getByLabelText('Resamples'), { target: { value: '' } });
    fireEvent.click(okButton());
    expect(errorBox()).toBe(
      ['Resamples must be a whole number from 100 to 20000', 'Confidence level (%) must be between 51 and 99'].join('\n'),
    );
    expect(calls).toEqual([]);
    fireEvent.change(screen.getByLabelText('Confidence level (%)'), { target: { value: '90' } });
    fireEvent.change(screen.getByLabelText('Resamples'), { target: { value: '500' } });
    fireEvent.click(okButton());
    expect(calls[0].params).toEqual({ variables: ['score'], statistic: 'median', resamples: 500, confidence: 90, seed: 20261009 });
  });

  /** Types text the box cannot read: the web view reports it as bad input with an empty value. */
  function typeUnreadable(box: HTMLInputElement) {
    Object.defineProperty(box, 'validity', { configurable: true, get: () => ({ badInput: true }) });
    fireEvent.input(box, { target: { value: '' } });
    delete (box as unknown as { validity?: unknown }).validity;
  }

  // Every bad entry of a number box: what it reads as, and what the dialog says and does.
  const BAD_NUMBERS: [string, string, string, string | null, string][] = [
    // analysis, box, typed ("unreadable": text the box cannot read), refusal on OK (null: OK disabled), box note
    ['ttest_one', 'Test Value', 'unreadable', null, 'Test Value needs a number'],
    ['bootstrap', 'Resamples', '-5', 'Resamples must be a whole number from 100 to 20000', 'Resamples must be a whole number from 100 to 20000'],
    ['bootstrap', 'Resamples', '1e40', 'Resamples must be a whole number from 100 to 20000', 'Resamples must be a whole number from 100 to 20000'],
    ['bootstrap', 'Resamples', '150.5', 'Resamples must be a whole number from 100 to 20000', 'Resamples must be a whole number from 100 to 20000'],
    ['bootstrap', 'Confidence level (%)', '100', 'Confidence level (%) must be between 51 and 99', 'Confidence level (%) must be between 51 and 99'],
    ['factor_efa', 'Number of factors (0 = auto)', '-5', 'Number of factors (0 = auto) must be a whole number from 0 to 20', 'Number of factors (0 = auto) must be a whole number from 0 to 20'],
    ['factor_efa', 'Number of factors (0 = auto)', '1e40', 'Number of factors (0 = auto) must be a whole number from 0 to 20', 'Number of factors (0 = auto) must be a whole number from 0 to 20'],
    ['factor_efa', 'Number of factors (0 = auto)', 'unreadable', null, 'Number of factors (0 = auto) needs a number'],
  ];

  it.each(BAD_NUMBERS)('%s: %s holding %j is refused', (id, label, typed, refusal, note) => {
    const { run, calls } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open(id);
    fireEvent.doubleClick(available().getByText('score'));
    if (id === 'factor_efa') fireEvent.doubleClick(available().getByText('y'));
    const box = screen.getByLabelText(label) as HTMLInputElement;
    if (typed === 'unreadable') typeUnreadable(box);
    else fireEvent.change(box, { target: { value: typed } });
    expect(box.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(box.getAttribute('aria-describedby') ?? '')?.textContent).toBe(note);
    expect((okButton() as HTMLButtonElement).disabled).toBe(refusal === null);
    fireEvent.click(okButton());
    expect(errorBox()).toBe(refusal);
    expect(calls).toEqual([]);
    // Emptying the box gives 0, as before; where 0 is in bounds it runs with it.
    fireEvent.input(box, { target: { value: '' } });
    expect(box.getAttribute('aria-invalid')).toBe(id === 'bootstrap' ? 'true' : null);
    if (id !== 'bootstrap') {
      fireEvent.click(okButton());
      expect(calls[0].params).toMatchObject(id === 'ttest_one' ? { testValue: 0 } : { nFactors: 0 });
    }
  });

  it('shows only the power inputs the question uses, and checks only those', () => {
    const { run, calls } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('power');
    const shown = () => [...document.querySelectorAll('[role=dialog] [data-field]')].map((f) => f.getAttribute('data-field'));
    expect(shown()).toEqual(['test', 'solveFor', 'alpha', 'power', 'effectSize']);
    fireEvent.change(screen.getByLabelText('Test'), { target: { value: 'anova' } });
    fireEvent.change(screen.getByLabelText('Solve for'), { target: { value: 'power' } });
    expect(shown()).toEqual(['test', 'solveFor', 'alpha', 'effectSize', 'n', 'groups']);
    fireEvent.change(screen.getByLabelText('Test'), { target: { value: 'chisq' } });
    fireEvent.change(screen.getByLabelText('Solve for'), { target: { value: 'effect' } });
    expect(shown()).toEqual(['test', 'solveFor', 'alpha', 'power', 'n', 'bins']);
    // A hidden input holding no number does not hold the run back; it is sent as it was.
    fireEvent.change(screen.getByLabelText('Test'), { target: { value: 't_ind' } });
    act(() => useAnalysisDialogState.setState((st) => ({ params: { ...st.params, groups: Number.NaN } })));
    fireEvent.click(okButton());
    expect(calls[0].params).toMatchObject({ test: 't_ind', solveFor: 'effect', power: 0.8, n: 100, bins: 4 });
  });

  it('keeps a half-typed negative number in the box and shows the stored number on leaving it', () => {
    const { run, calls } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('ttest_one');
    fireEvent.doubleClick(available().getByText('score'));
    const box = screen.getByLabelText('Test Value') as HTMLInputElement;
    // A lone minus sign reads as an empty box; putting 0 back would make "-2" impossible to type.
    fireEvent.change(box, { target: { value: '-' } });
    expect(box.value).toBe('');
    fireEvent.change(box, { target: { value: '-2' } });
    fireEvent.click(okButton());
    expect(calls[0].params).toEqual({ variable: 'score', testValue: -2 });
    fireEvent.change(box, { target: { value: '' } });
    fireEvent.blur(box);
    expect(box.value).toBe('0');
  });

  it('shows the engine notes while it loads or has failed', () => {
    render(<AnalysisDialogHost />);
    open('descriptives');
    act(() => useAppStore.setState({ engineStatus: 'loading' }));
    expect(screen.queryByText('The computation engine is starting. Your request will be queued automatically.')).not.toBeNull();
    act(() => useAppStore.setState({ engineStatus: 'error' }));
    expect(screen.queryByText('The computation engine failed to start. Please close and reopen the program.')).not.toBeNull();
  });

  it('opens nothing for an analysis the catalogue lacks, and keeps the one already open', () => {
    render(<AnalysisDialogHost />);
    open('no_such_analysis');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(useAppStore.getState().analysisDialog).toBeNull();
    open('descriptives');
    fireEvent.doubleClick(available().getByText('score'));
    open('no_such_analysis');
    expect(useAppStore.getState().analysisDialog).toEqual({ analysisId: 'descriptives' });
    expect(selected().getAllByRole('option').map((o) => o.textContent)).toEqual(['score']);
  });
});

describe('running', () => {
  it('closes on success and brings the last parameters back; another analysis starts from defaults', async () => {
    const { run, pending } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('ttest_one');
    fireEvent.doubleClick(available().getByText('score'));
    fireEvent.click(okButton());
    await settle(() => pending[0].resolve([]));
    expect(useAppStore.getState().analysisDialog).toBeNull();
    open('ttest_one');
    expect(selected().getAllByRole('option').map((o) => o.textContent)).toEqual(['score']);
    open('npar_ks_one');
    open('ttest_one');
    expect(selected().queryAllByRole('option')).toEqual([]);
  });

  it('shows an engine failure unchanged and stays open with the parameters', async () => {
    const { run, pending } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('ttest_one');
    fireEvent.doubleClick(available().getByText('score'));
    fireEvent.click(okButton());
    expect([okButton().textContent, (okButton() as HTMLButtonElement).disabled]).toEqual(['Computing…', true]);
    const traceback = 'Traceback (most recent call last):\n  File "engine.py", line 1\nValueError: Unknown method: ttest_one';
    await settle(() => pending[0].reject(new Error(traceback)));
    expect(errorBox()).toBe(traceback);
    expect(useAppStore.getState().analysisDialog).toEqual({ analysisId: 'ttest_one' });
    expect([okButton().textContent, (okButton() as HTMLButtonElement).disabled]).toEqual(['OK', false]);
    expect(selected().getAllByRole('option').map((o) => o.textContent)).toEqual(['score']);
  });

  it('shows the elapsed time and a Stop button after two seconds; Stop leaves the dialog as it was', async () => {
    vi.useFakeTimers();
    try {
      const signals: AbortSignal[] = [];
      const run: RunFn = (_definition, _params, signal) => {
        signals.push(signal);
        // As the engine client does: a stopped run fails as stopped.
        return new Promise<ResultRecord[]>((_resolve, reject) =>
          signal.addEventListener('abort', () => reject(new EngineFailure('The analysis was stopped.', true))),
        );
      };
      render(<AnalysisDialogHost run={run} />);
      open('ttest_one');
      fireEvent.doubleClick(available().getByText('score'));
      okButton().focus();
      fireEvent.click(okButton());
      const stop = () => screen.queryByRole('button', { name: /^(Stop|Stopping…)$/ });
      act(() => vi.advanceTimersByTime(1500));
      expect(stop()).toBeNull();
      act(() => vi.advanceTimersByTime(1000));
      expect(screen.getByText('Running for 2 s')).toBeTruthy();
      // The focused OK button is disabled now: the keyboard is on Stop.
      expect(document.activeElement).toBe(stop());
      act(() => vi.advanceTimersByTime(3000));
      expect(screen.getByText('Running for 5 s')).toBeTruthy();
      expect(signals[0].aborted).toBe(false);
      await settle(() => fireEvent.click(stop()!));
      expect(signals[0].aborted).toBe(true);
      expect(stop()).toBeNull();
      expect(errorBox()).toBeNull();
      expect(useAppStore.getState().analysisDialog).toEqual({ analysisId: 'ttest_one' });
      expect([okButton().textContent, (okButton() as HTMLButtonElement).disabled]).toEqual(['OK', false]);
      expect(selected().getAllByRole('option').map((o) => o.textContent)).toEqual(['score']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows Stopping… until a stopped run has ended', async () => {
    vi.useFakeTimers();
    try {
      const { run, pending } = controlledRun();
      render(<AnalysisDialogHost run={run} />);
      open('ttest_one');
      fireEvent.doubleClick(available().getByText('score'));
      fireEvent.click(okButton());
      act(() => vi.advanceTimersByTime(2500));
      fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
      const stopping = screen.getByRole('button', { name: 'Stopping…' }) as HTMLButtonElement;
      expect(stopping.disabled).toBe(true);
      await settle(() => pending[0].reject(new EngineFailure('The analysis was stopped.', true)));
      expect(screen.queryByRole('button', { name: 'Stopping…' })).toBeNull();
      expect(errorBox()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['fails', (d: Deferred) => d.reject(new Error('late failure'))],
    ['succeeds', (d: Deferred) => d.resolve([])],
  ])('leaves a dialog opened for another analysis alone when a late run %s', async (_name, finish) => {
    const { run, pending } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('ttest_one');
    fireEvent.doubleClick(available().getByText('score'));
    fireEvent.click(okButton());
    open('descriptives');
    // The running mark belongs to the dialog, so the other analysis waits for the run.
    expect((okButton() as HTMLButtonElement).disabled).toBe(true);
    await settle(() => finish(pending[0]));
    expect(useAppStore.getState().analysisDialog).toEqual({ analysisId: 'descriptives' });
    expect(errorBox()).toBeNull();
    expect((okButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('asks again for a variable left from an earlier data set instead of running', async () => {
    const { run, calls, pending } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('ttest_one');
    fireEvent.doubleClick(available().getByText('score'));
    fireEvent.click(okButton());
    await settle(() => pending[0].resolve([]));
    act(() => useAppStore.getState().setDataset(data([{ name: 'age' }]), 'other.csv'));
    open('ttest_one');
    expect(selected().queryAllByRole('option')).toEqual([]);
    fireEvent.click(okButton());
    expect(errorBox()).toBe('Please select Test Variable');
    expect(calls).toHaveLength(1);
    fireEvent.doubleClick(available().getByText('age'));
    fireEvent.click(okButton());
    expect(calls[1].params).toEqual({ variable: 'age', testValue: 0 });
  });

  it('drops a hidden stale name from a list at the first move', () => {
    useAnalysisDialogState.setState({ params: { variables: ['gone', 'score'] }, preparedFor: 'descriptives', preparation: 1 });
    const { run, calls } = controlledRun();
    render(<AnalysisDialogHost run={run} />);
    open('descriptives');
    fireEvent.doubleClick(available().getByText('y'));
    fireEvent.click(okButton());
    expect(calls[0].params).toEqual({ variables: ['score', 'y'] });
  });
});

