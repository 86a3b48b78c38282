// The results column: header, the operation log and every stored result, newest first.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import { useAppStore } from '../workspace/appStore';
import { BatchedList, groupResultsForDisplay, type ResultDisplayItem } from './grouping';
import { NearViewContext, NearViewWatcher } from './nearView';
import { scenarioViews } from './scenarioViews';
import { ResultCard } from './ResultCard';
import { buildHtmlReport, REPORT_FILE_NAME, reportBlob } from '../publish/report';
import { saveBlob } from '../publish/save';
import { getLocale, translate, useTranslate, type TranslateFn } from '../workspace/i18n';
import { messageOf } from '../workspace/errors';

/** Builds the report of every stored result and saves it; a failure shows in a message box. */
export async function exportReport(): Promise<void> {
  const { results, datasetName } = useAppStore.getState();
  const locale = getLocale();
  const html = buildHtmlReport(results, { title: translate('report.title', { name: datasetName || '—' }), locale });
  try {
    await saveBlob(reportBlob(html), REPORT_FILE_NAME);
  } catch (error) {
    window.alert(messageOf(error));
  }
}

/**
 * React keeps each component's previous render beside its current one, so a list just
 * cleared would go on holding every card it showed (records, tables, chart data) until the
 * panel happened to render twice more. After the list shrinks, it does so at once.
 */
function useLetGoOfRemoved(count: number): void {
  const [, renderAgain] = useReducer((n: number) => n + 1, 0);
  const shown = useRef(count);
  const rendersLeft = useRef(0);
  useEffect(() => {
    if (count < shown.current) rendersLeft.current = 2;
    shown.current = count;
    if (rendersLeft.current > 0) {
      rendersLeft.current -= 1;
      renderAgain();
    }
  });
}

function displayItem(item: ResultDisplayItem, t: TranslateFn) {
  if (item.type === 'single') return <ResultCard key={item.id} stored={item.result} />;
  const titleKey = scenarioViews().scenarioTitleKey(item.scenarioId);
  return (
    <section key={item.id} className="mb-3 rounded border-2 border-blue-300 bg-blue-50/50 p-2">
      <h3 className="mb-2 text-sm font-semibold text-blue-800">
        {t('scenario.results.groupHeading', { title: titleKey ? t(titleKey) : item.scenarioId })}
      </h3>
      {item.results.map((record) => (
        <div key={record.id}>
          {typeof record.scenarioStepOrder === 'number' && (
            <div className="mb-1 text-[11px] font-medium text-blue-700">
              {t('scenario.results.stepNumber', { n: record.scenarioStepOrder + 1 })}
            </div>
          )}
          <ResultCard stored={record} />
        </div>
      ))}
    </section>
  );
}

export function ResultsPanel() {
  const t = useTranslate();
  const results = useAppStore((s) => s.results);
  const clearResults = useAppStore((s) => s.clearResults);
  const opLogs = useAppStore((s) => s.opLogs);
  const items = useMemo(() => groupResultsForDisplay(results), [results]);
  const [batched] = useState(() => new BatchedList());
  const batches = useMemo(() => batched.arrange(items), [batched, items]);
  useLetGoOfRemoved(results.length);
  const listRef = useRef<HTMLDivElement>(null);
  const [nearView] = useState(() => new NearViewWatcher());

  useLayoutEffect(() => {
    if (listRef.current) nearView.attach(listRef.current);
    return () => nearView.detach();
  }, [nearView]);

  return (
    <aside className="flex h-full w-[440px] shrink-0 flex-col border-l border-slate-200 bg-slate-50">
      <div className="flex items-center justify-between border-b border-slate-200 px-3 py-2">
        <h2 className="text-sm font-semibold text-slate-800">{t('shell.results')}</h2>
        {results.length > 0 && (
          <div className="flex gap-3">
            <button type="button" className="text-xs text-blue-600 hover:underline" onClick={() => void exportReport()}>
              {t('results.exportReport')}
            </button>
            <button type="button" className="text-xs text-slate-500 hover:text-red-600" onClick={() => clearResults()}>
              {t('shell.clearAll')}
            </button>
          </div>
        )}
      </div>

      {opLogs.length > 0 && (
        <details className="border-b border-slate-200 px-3 py-1 text-xs text-slate-600">
          <summary className="cursor-pointer">{t('shell.opLogs', { n: opLogs.length })}</summary>
          <div className="mt-1 space-y-0.5">
            {opLogs.map((line, i) => (
              <div key={i}>{line}</div>
            ))}
          </div>
        </details>
      )}

      <NearViewContext.Provider value={nearView}>
        <div ref={listRef} className="flex-1 overflow-y-auto p-3">
          {items.length === 0 && <p className="text-xs text-slate-500">{t('shell.resultsEmpty')}</p>}
          {batches.map((batch) => (
            <div key={batch.key} className="result-batch">
              {batch.items.map((item) => displayItem(item, t))}
            </div>
          ))}
        </div>
      </NearViewContext.Provider>
    </aside>
  );
}
