// The bottom line: the data set with its filter, split and weight, and the engine's state.
import { useMemo } from 'react';
import { filterRowIndices } from '../data/expression';
import { hostProblemText } from '../engine/hostProblem';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import type { DatasetShape, EngineStatus } from '../workspace/types';

export const ENGINE_STATUS_KEYS: Readonly<Record<EngineStatus, string>> = {
  idle: 'engine.idle',
  loading: 'engine.loading',
  ready: 'engine.ready',
  error: 'engine.failed',
};

/** The dot's colour class per status. */
export const ENGINE_STATUS_DOT: Readonly<Record<EngineStatus, string>> = {
  idle: 'bg-gray-400',
  loading: 'bg-amber-500',
  ready: 'bg-green-500',
  error: 'bg-red-500',
};

function knownStatus(status: string): EngineStatus {
  return Object.hasOwn(ENGINE_STATUS_KEYS, status) ? (status as EngineStatus) : 'idle';
}

/** How many cases the expression selects; an expression that cannot be evaluated selects none. */
export function filteredRowCount(dataset: DatasetShape, expression: string): number {
  try {
    return filterRowIndices(dataset, expression).length;
  } catch {
    return 0;
  }
}

const BADGE = 'rounded px-1.5 py-px text-[11px]';

export function StatusBar() {
  const t = useTranslate();
  const dataset = useAppStore((s) => s.dataset);
  const datasetName = useAppStore((s) => s.datasetName);
  const dataRevision = useAppStore((s) => s.dataRevision);
  const filterExpression = useAppStore((s) => s.filterExpression);
  const splitVariable = useAppStore((s) => s.splitVariable);
  const weightVariable = useAppStore((s) => s.weightVariable);
  const engineStatus = knownStatus(useAppStore((s) => s.engineStatus));
  const engineError = useAppStore((s) => s.engineError);
  const engineProblem = useAppStore((s) => s.engineProblem);
  const engineTip = engineProblem ? hostProblemText(engineProblem, engineError) : engineError;

  // The data set is edited in place, so the revision is what tells of a change.
  const filteredCount = useMemo(
    () => (dataset && filterExpression ? filteredRowCount(dataset, filterExpression) : 0),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the revision tells of a change in place
    [dataset, filterExpression, dataRevision],
  );

  return (
    <div className="flex shrink-0 select-none items-center justify-between gap-4 border-t border-slate-200 bg-slate-100 px-3 py-1 text-[12px] text-slate-500">
      <div className="flex min-w-0 items-center gap-2">
        <span data-status="dataset" className="truncate">
          {dataset
            ? t('status.dataset', { name: datasetName || '—', rows: dataset.rows.length, cols: dataset.variables.length })
            : t('status.noData')}
        </span>
        {dataset && filterExpression && (
          <span data-status="filtered" className={`${BADGE} bg-blue-100 text-blue-700`}>
            {t('status.filtered', { n: filteredCount, total: dataset.rows.length })}
          </span>
        )}
        {splitVariable && (
          <span data-status="split" className={`${BADGE} bg-purple-100 text-purple-700`}>
            {t('status.split', { name: splitVariable })}
          </span>
        )}
        {weightVariable && (
          <span data-status="weighted" className={`${BADGE} bg-green-100 text-green-700`}>
            {t('status.weighted', { name: weightVariable })}
          </span>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-3">
        <span>{t('status.local')}</span>
        <span data-status="engine" data-engine-status={engineStatus} className="flex items-center gap-1.5" title={engineTip || undefined}>
          <span className={`inline-block h-2 w-2 rounded-full ${ENGINE_STATUS_DOT[engineStatus]}`} />
          <span>{t(ENGINE_STATUS_KEYS[engineStatus])}</span>
        </span>
      </div>
    </div>
  );
}
