// The analyses a scenario will run, each with its parameters as the catalogue labels them
// and with the option texts the wizard showed.
import { fieldApplies, getAnalysis } from '../analysis/catalogue';
import type { AnalysisField } from '../analysis/types';
import { useTranslate, type TranslateFn } from '../workspace/i18n';
import type { ScenarioStep, ScenarioValues } from './types';

function isMissing(value: unknown): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);
}

/** A parameter as the wizard showed it: an option by its label, a check box as yes or no. */
export function parameterText(field: AnalysisField | undefined, value: unknown, t: TranslateFn): string {
  if (Array.isArray(value)) return value.join(', ');
  if (typeof value === 'boolean') return t(value ? 'scenario.dialog.yes' : 'scenario.dialog.no');
  if (field?.kind === 'select') {
    const option = field.options.find((o) => o.value === value);
    if (option) return t(option.labelKey);
  }
  return String(value);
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
                  const field = definition?.fields.find((f) => f.key === key);
                  // An input the chosen question does not use is sent but not listed.
                  if (field && !fieldApplies(field, params)) return null;
                  return (
                    <li key={key}>
                      {field ? t(field.labelKey) : key}:{' '}
                      {isMissing(value) ? (
                        <span className="text-red-600">{t('scenario.dialog.paramMissing')}</span>
                      ) : (
                        parameterText(field, value, t)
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
