// The assumption notes at the top of a scenario result card, each with its plain-language
// explanation by the AI service, and the confirmed rerun of a suggested analysis. The rerun
// joins the same scenario group; the original stays.
import { useMemo, useState } from 'react';
import { Info } from 'lucide-react';
import { callAi, type CallAi } from '../ai/client';
import { Button } from '../widgets/Button';
import { useMounted } from '../widgets/useMounted';
import { buildDiagnosticPrompt } from '../ai/prompts';
import { getAnalysis } from '../analysis/catalogue';
import { runAnalysis } from '../analysis/runner';
import type { AnalysisDefinition, AnalysisParams } from '../analysis/types';
import { useAppStore } from '../workspace/appStore';
import { translate, useTranslate } from '../workspace/i18n';
import { useSettingsStore } from '../workspace/settingsStore';
import { makeId } from '../workspace/model';
import type { ResultRecord, ScenarioRunContext } from '../workspace/types';
import { MISSING_DEFINITION } from './runFlow';
import { collectScenarioDiagnostics, describeParams, rerunContext, type ScenarioDiagnostic } from './diagnostics';
import { messageOf } from '../workspace/errors';

export interface DiagnosticsDeps {
  confirm(text: string): boolean;
  getAnalysis(id: string): AnalysisDefinition | undefined;
  runAnalysis(definition: AnalysisDefinition, params: AnalysisParams, context: ScenarioRunContext): Promise<unknown>;
  makeId(prefix: string): string;
  callAi: CallAi;
}

const liveDiagnosticsDeps: DiagnosticsDeps = {
  confirm: (text) => window.confirm(text),
  getAnalysis,
  runAnalysis: (d, p, c) => runAnalysis(d, p, c),
  makeId,
  callAi: (messages, options) => callAi(messages, options),
};

export function DiagnosticsPanel({ record, deps = liveDiagnosticsDeps }: { record: ResultRecord; deps?: DiagnosticsDeps }) {
  const t = useTranslate();
  const diagnostics = useMemo(() => collectScenarioDiagnostics(record), [record]);
  const [rerunning, setRerunning] = useState<string | null>(null);
  const [rerunError, setRerunError] = useState('');
  const [explaining, setExplaining] = useState<string | null>(null);
  const [explanations, setExplanations] = useState<Record<string, string>>({});
  // A text key, so that the message follows a language switch.
  const [aiMessage, setAiMessage] = useState('');
  const openSettings = useAppStore((s) => s.openSettings);
  const mounted = useMounted();

  if (diagnostics.length === 0) return null;

  async function explain(diagnostic: ScenarioDiagnostic) {
    if (!useSettingsStore.getState().aiEnabled) {
      setAiMessage('scenario.ai.enableToUse');
      openSettings();
      return;
    }
    setExplaining(diagnostic.id);
    setAiMessage('');
    try {
      // The prompt keeps only the four summary figures of the rationale; names never leave.
      const reply = await deps.callAi([
        { role: 'system', content: translate('scenario.ai.explainSystem') },
        { role: 'user', content: buildDiagnosticPrompt(record.scenarioId ?? '', diagnostic.id, diagnostic.rationale) },
      ]);
      if (mounted.current) setExplanations((all) => ({ ...all, [diagnostic.id]: reply }));
    } catch {
      if (mounted.current) setAiMessage('scenario.ai.error');
    } finally {
      if (mounted.current) setExplaining(null);
    }
  }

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
      setRerunError(messageOf(error));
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
            <div className="mt-1 flex gap-2">
              <Button look="inline" size="small" disabled={explaining !== null} data-action="explain" onClick={() => void explain(d)}>
                {explaining === d.id ? t('scenario.diagnostic.aiLoading') : t('scenario.diagnostic.why')}
              </Button>
              {d.suggestedRun && (
                <Button look="inline" size="small" disabled={rerunning !== null} data-action="rerun" onClick={() => void rerun(d)}>
                  {rerunning === d.id ? t('dialog.computing') : t('scenario.diagnostic.rerun')}
                </Button>
              )}
            </div>
            {explanations[d.id] !== undefined && (
              <div className="mt-1.5 whitespace-pre-wrap border-t border-current/20 pt-1.5" data-testid="diagnostic-explanation">
                {explanations[d.id]}
              </div>
            )}
            {aiMessage !== '' && (
              <div role="status" className="mt-1 rounded border border-amber-300 bg-amber-50 px-1.5 py-0.5 text-amber-800">
                {t(aiMessage)}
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
