// The review of a scenario's inputs: ready or blocked, one line per issue with its field's
// label and a Fix button, and the warnings.
import { AlertTriangle, CheckCircle2 } from 'lucide-react';
import { useTranslate } from '../workspace/i18n';
import type { PrecheckResult, ScenarioInputField } from './types';

export interface PrecheckPanelProps {
  precheck: PrecheckResult;
  fields: readonly ScenarioInputField[];
  onFix?: (fieldKey: string) => void;
}

export function PrecheckPanel({ precheck, fields, onFix }: PrecheckPanelProps) {
  const t = useTranslate();
  const labelOf = (key: string | undefined) => fields.find((f) => f.key === key)?.labelKey;
  return (
    <section data-testid="precheck">
      <h3 className="mb-2 text-[13px] font-semibold">{t('scenario.dialog.precheckTitle')}</h3>
      {precheck.blockers.length === 0 ? (
        <div className="flex items-start gap-2 rounded border border-green-300 bg-green-50 px-3 py-2 text-[12px] text-green-800" data-precheck="ready">
          <CheckCircle2 size={16} className="mt-px shrink-0" />
          {t('scenario.dialog.precheckReady')}
        </div>
      ) : (
        <div className="rounded border border-red-300 bg-red-50 px-3 py-2 text-[12px] text-red-700" data-precheck="blocked">
          <div className="mb-1 font-medium">{t('scenario.dialog.precheckBlocked')}</div>
          <ul className="space-y-1">
            {precheck.issues.map((issue, i) => {
              const labelKey = labelOf(issue.fieldKey);
              return (
                <li key={i} className="flex items-center gap-2" data-issue={issue.messageKey}>
                  <span className="flex-1">
                    {labelKey && <span className="font-medium">{t(labelKey)}: </span>}
                    {t(issue.messageKey)}
                  </span>
                  {issue.fieldKey !== undefined && onFix && (
                    <button
                      type="button"
                      className="shrink-0 rounded border border-red-300 bg-white px-2 py-0.5 text-[11px] hover:bg-red-100"
                      onClick={() => onFix(issue.fieldKey as string)}
                    >
                      {t('scenario.dialog.fixIssue')}
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        </div>
      )}
      {precheck.warnings.map((key) => (
        <div key={key} className="mt-2 flex items-start gap-2 rounded border border-amber-300 bg-amber-50 px-3 py-2 text-[12px] text-amber-800" data-warning={key}>
          <AlertTriangle size={16} className="mt-px shrink-0" />
          {t(key)}
        </div>
      ))}
    </section>
  );
}
