// The banner above the work area once the engine could not start: what the host saw, and
// what to do, in the interface's language. The status stays "error" after a later boot
// succeeds, so the user may put the banner away; the status bar keeps the red dot.
import { useState } from 'react';
import { hostProblemText } from '../engine/hostProblem';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';

export function EngineProblemNotice() {
  const t = useTranslate();
  const status = useAppStore((s) => s.engineStatus);
  const error = useAppStore((s) => s.engineError);
  const problem = useAppStore((s) => s.engineProblem);
  const [dismissed, setDismissed] = useState<unknown>(null);
  if (status !== 'error' || dismissed === (problem ?? error)) return null;
  const sentence = problem ? hostProblemText(problem, error) : error || t('dialog.engineErrorHint');
  return (
    <div
      role="alert"
      data-engine-problem={problem?.key ?? ''}
      className="flex shrink-0 items-center gap-3 border-b border-red-300 bg-red-50 px-3 py-1.5 text-[13px] text-red-800"
    >
      <span className="flex-1">
        <strong className="mr-2 font-semibold">{t('engine.problemTitle')}</strong>
        {sentence}
      </span>
      <button
        type="button"
        onClick={() => setDismissed(problem ?? error)}
        className="rounded border border-current px-2 py-0.5 text-[12px]"
      >
        {t('engine.problemDismiss')}
      </button>
    </div>
  );
}
