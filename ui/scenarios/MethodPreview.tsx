// The analyses a scenario will run, each with its parameters as the catalogue labels them.
import { getAnalysis } from '../analysis/catalogue';
import { useTranslate } from '../workspace/i18n';
import type { ScenarioStep, ScenarioValues } from './types';

function isMissing(value: unknown): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);
}

export function MethodPreview({ steps, values }: { steps: readonly ScenarioStep[]; values: ScenarioValues }) {
  const t = useTranslate();
  return (
    <section className="mt-4" data-testid="method-preview">
      <h3 className="mb-2 text-[13px] font-semibold">{t('scenario.dialog.methodPreview')}</h3>
      <ol className="space-y-2">
        {steps.map((step) => {
          const definition = getAnalysis(step.analysisId);
          const title = step.titleKey ? t(step.titleKey) : definition ? t(definition.nameKey) : step.analysisId;
          const params = step.mapToAnalysisParams(values);
          return (
            <li key={step.stepId} className="rounded border border-slate-200 px-3 py-2 text-[12px]" data-step={step.stepId}>
              <div className="font-medium text-slate-800">{title}</div>
              <ul className="mt-1 text-slate-600">
                {Object.entries(params).map(([key, value]) => {
                  const labelKey = definition?.fields.find((f) => f.key === key)?.labelKey;
                  return (
                    <li key={key}>
                      {labelKey ? t(labelKey) : key}:{' '}
                      {isMissing(value) ? (
                        <span className="text-red-600">{t('scenario.dialog.paramMissing')}</span>
                      ) : Array.isArray(value) ? (
                        value.join(', ')
                      ) : (
                        String(value)
                      )}
                    </li>
                  );
                })}
              </ul>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
