// The assumption notes at the top of a scenario result card, with the confirmed rerun of
// a suggested analysis. The rerun joins the same scenario group; the original stays.
import { useMemo, useState } from 'react';
import { Info } from 'lucide-react';
import { getAnalysis } from '../analysis/catalogue';
import { runAnalysis } from '../analysis/runner';
import type { AnalysisDefinition, AnalysisParams } from '../analysis/types';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import { makeId } from '../workspace/model';
import type { ResultRecord, ScenarioRunContext } from '../workspace/types';
import { MISSING_DEFINITION } from './runFlow';
import { collectScenarioDiagnostics, describeParams, rerunContext, type ScenarioDiagnostic } from './diagnostics';

export interface RerunDeps {
  confirm(text: string): boolean;
  getAnalysis(id: string): AnalysisDefinition | undefined;
  runAnalysis(definition: AnalysisDefinition, params: AnalysisParams, context: ScenarioRunContext): Promise<unknown>;
  makeId(prefix: string): string;
}

const liveRerunDeps: RerunDeps = {
  confirm: (text) => window.confirm(text),
  getAnalysis,
  runAnalysis: (d, p, c) => runAnalysis(d, p, c),
  makeId,
};

export function DiagnosticsPanel({ record, deps = liveRerunDeps }: { record: ResultRecord; deps?: RerunDeps }) {
  const t = useTranslate();
  const diagnostics = useMemo(() => collectScenarioDiagnostics(record), [record]);
  const [rerunning, setRerunning] = useState<string | null>(null);
  const [rerunError, setRerunError] = useState('');

  if (diagnostics.length === 0) return null;

  async function rerun(diagnostic: ScenarioDiagnostic) {
    const suggestion = diagnostic.suggestedRun;
    if (!suggestion || !record.scenarioId || !record.scenarioRunId) return;
    const question = t('scenario.diagnostic.confirmRerunWithParams', { method: t(suggestion.methodKey), params: describeParams(suggestion.params) });
    if (!deps.confirm(question)) return;
    const definition = deps.getAnalysis(suggestion.analysisId);
    if (!definition) {
      setRerunError(MISSING_DEFINITION + suggestion.analysisId);
      return;
    }
    setRerunning(diagnostic.id);
    setRerunError('');
    try {
      const context = rerunContext(record, useAppStore.getState().results, deps.makeId('run'));
      await deps.runAnalysis(definition, suggestion.params, context);
    } catch (error) {
      setRerunError(error instanceof Error ? error.message : String(error));
    } finally {
      setRerunning(null);
    }
  }

  return (
    <section className="mt-2" aria-label={t('scenario.diagnostic.info')} data-testid="scenario-diagnostics">
      <div className="mb-1 text-[11px] font-semibold text-slate-600">{t('scenario.diagnostic.info')}</div>
      {diagnostics.map((d) => {
        const warning = d.severity === 'warning';
        return (
          <div
            key={d.id}
            data-diagnostic={d.id}
            data-severity={d.severity}
            className={`mb-2 rounded border px-2 py-1.5 text-xs ${warning ? 'border-amber-300 bg-amber-50 text-amber-900' : 'border-blue-300 bg-blue-50 text-blue-900'}`}
          >
            <div className="flex items-center gap-1 font-semibold">
              <Info size={13} className="shrink-0" />
              {t(d.titleKey)}
            </div>
            <p className="mt-0.5">{t(d.bodyKey, d.rationale)}</p>
            {d.suggestedRun && (
              <div className="mt-1 flex gap-2">
                <button
                  type="button"
                  className="rounded border border-current px-2 py-0.5 text-[11px] disabled:opacity-50"
                  disabled={rerunning !== null}
                  data-action="rerun"
                  onClick={() => void rerun(d)}
                >
                  {rerunning === d.id ? t('dialog.computing') : t('scenario.diagnostic.rerun')}
                </button>
              </div>
            )}
            {rerunError !== '' && (
              <div role="alert" className="mt-1 text-red-700">
                {rerunError}
              </div>
            )}
          </div>
        );
      })}
    </section>
  );
}
