// The one dialog of every analysis, drawn from its catalogue definition.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import type { Variable } from '../workspace/types';
import { fieldApplies, getAnalysis } from './catalogue';
import { STOP_AFTER_MS, prepareDialog, runFromDialog, setDialogParam, stopDialogRun, useAnalysisDialogState, type RunFn } from './dialogState';
import { SelectField, VariableField } from '../widgets/FieldControls';
import { ModalFrame } from '../widgets/ModalFrame';
import { NumberInput } from '../widgets/NumberInput';
import { holdsNumber, numberProblem } from '../widgets/numberBox';
import type { AnalysisDefinition, AnalysisField } from './types';

type T = ReturnType<typeof useTranslate>;

/** The picker's selection: a list as it is, a non-empty name as a list of one, else nothing. */
function asNameList(value: unknown): string[] {
  if (Array.isArray(value)) return value as string[];
  return typeof value === 'string' && value !== '' ? [value] : [];
}

function FieldControl({ field, value, variables, t }: { field: AnalysisField; value: unknown; variables: readonly Variable[]; t: T }) {
  const label = t(field.labelKey);
  switch (field.kind) {
    case 'variable':
      return (
        <VariableField
          label={label}
          required={field.required}
          variables={variables}
          selected={asNameList(value)}
          accept={field.accept}
          multi={field.multi}
          onChange={(v) => setDialogParam(field.key, v)}
        />
      );
    case 'checkbox':
      return (
        <label className="flex items-center gap-2 text-[13px]">
          <input type="checkbox" checked={Boolean(value)} onChange={(e) => setDialogParam(field.key, e.target.checked)} />
          {label}
        </label>
      );
    case 'select':
      return <SelectField label={label} value={String(value)} options={field.options} t={t} onChange={(v) => setDialogParam(field.key, v)} />;
    case 'number':
      return (
        <NumberInput
          label={label}
          value={value}
          fallback={0}
          min={field.min}
          max={field.max}
          step={field.step}
          problem={numberProblem(field, value, t)}
          onChange={(v) => setDialogParam(field.key, v)}
        />
      );
  }
}

/** Milliseconds since `startedAt` while a run goes on, refreshed four times a second; null otherwise. */
function useElapsedMs(startedAt: number | null): number | null {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (startedAt === null) return;
    const timer = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(timer);
  }, [startedAt]);
  // A clock last read before this run began reads as its start.
  return startedAt === null ? null : Math.max(0, now - startedAt);
}

/** The elapsed time and the Stop button of a run that has gone on for a while. */
function StopControl({ startedAt, stopping, t }: { startedAt: number | null; stopping: boolean; t: T }) {
  const elapsed = useElapsedMs(startedAt);
  const button = useRef<HTMLButtonElement>(null);
  const shown = elapsed !== null && elapsed >= STOP_AFTER_MS;
  const seconds = elapsed === null ? null : Math.floor(elapsed / 1000);
  useEffect(() => {
    // The Run button that had the focus is disabled now: the keyboard gets the Stop button.
    const active = document.activeElement;
    if (shown && (!active || active === document.body || (active as HTMLButtonElement).disabled)) button.current?.focus();
  }, [shown]);
  if (!shown) return null;
  return (
    <div className="mr-auto flex items-center gap-2">
      <span data-run-elapsed={seconds} className="text-[12px] text-gray-600" aria-live="polite">
        {t('dialog.elapsed', { seconds })}
      </span>
      <button
        ref={button}
        type="button"
        data-action="stop-run"
        disabled={stopping}
        onClick={stopDialogRun}
        className="rounded border border-red-300 px-3 py-1 text-[13px] text-red-700 disabled:opacity-60"
      >
        {stopping ? t('dialog.stopping') : t('dialog.stop')}
      </button>
    </div>
  );
}

function DefinedDialog({ definition, run }: { definition: AnalysisDefinition; run?: RunFn }) {
  const t = useTranslate();
  const dataset = useAppStore((s) => s.dataset);
  const engineStatus = useAppStore((s) => s.engineStatus);
  const closeAnalysis = useAppStore((s) => s.closeAnalysis);
  const { params, running, errorText, startedAt, stopping } = useAnalysisDialogState();
  const variables = dataset?.variables ?? [];
  const fields = definition.fields.filter((field) => fieldApplies(field, params));
  // OK waits until every number box holds a number.
  const unreadable = fields.some((field) => field.kind === 'number' && params[field.key] !== undefined && !holdsNumber(params[field.key]));

  const footer = (
    <div className="flex justify-end gap-2">
      {running && <StopControl startedAt={startedAt} stopping={stopping} t={t} />}
      <button type="button" onClick={closeAnalysis} className="rounded border border-gray-300 px-3 py-1 text-[13px]">
        {t('dialog.cancel')}
      </button>
      <button
        type="button"
        disabled={running || unreadable}
        onClick={() => void runFromDialog(definition, run)}
        className="rounded bg-blue-600 px-3 py-1 text-[13px] text-white disabled:opacity-60"
      >
        {running ? t('dialog.computing') : t('dialog.run')}
      </button>
    </div>
  );

  return (
    <ModalFrame title={t('dialog.title', { category: t(definition.categoryKey), name: t(definition.nameKey) })} footer={footer} onClose={closeAnalysis}>
      <div className="flex flex-col gap-4">
        {fields.map((field) => (
          <div key={field.key} data-field={field.key}>
            <FieldControl field={field} value={params[field.key]} variables={variables} t={t} />
          </div>
        ))}
        {engineStatus === 'loading' && (
          <div className="rounded border border-amber-300 bg-amber-50 px-3 py-2 text-[12px] text-amber-800">{t('dialog.engineLoadingHint')}</div>
        )}
        {engineStatus === 'error' && (
          <div className="rounded border border-red-300 bg-red-50 px-3 py-2 text-[12px] text-red-700">{t('dialog.engineErrorHint')}</div>
        )}
        {errorText !== '' && (
          <div role="alert" className="whitespace-pre-wrap rounded border border-red-300 bg-red-50 px-3 py-2 text-[12px] text-red-700">
            {errorText}
          </div>
        )}
      </div>
    </ModalFrame>
  );
}

export interface AnalysisDialogProps {
  analysisId: string;
  /** The runner; tests pass a fake. */
  run?: RunFn;
}

/** The dialog of one analysis of the catalogue; nothing for an id it lacks. */
export function AnalysisDialog({ analysisId, run }: AnalysisDialogProps) {
  const preparedFor = useAnalysisDialogState((s) => s.preparedFor);
  const definition = getAnalysis(analysisId);
  // The store's subscription prepares on opening; this covers a dialog mounted already open.
  useLayoutEffect(() => prepareDialog(analysisId), [analysisId]);
  if (!definition || preparedFor !== analysisId) return null;
  return <DefinedDialog definition={definition} run={run} />;
}

/** Mounted once by the main layout: shows the analysis dialog the store has open, if any. */
export function AnalysisDialogHost({ run }: { run?: RunFn } = {}) {
  const open = useAppStore((s) => s.analysisDialog);
  if (!open) return null;
  return <AnalysisDialog analysisId={open.analysisId} run={run} />;
}
