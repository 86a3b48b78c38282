// The scenario wizard: inputs, review (precheck and the methods to run), running, results.
// Its position is the store's scenario flow, so leaving for the chooser and coming back
// resumes where the user was.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import type { CommandCallback, ScenarioStepName } from '../workspace/types';
import { useEscape, useFocusInside } from './keyboard';
import { MethodPreview } from './MethodPreview';
import { precheckScenario } from './precheck';
import { PrecheckPanel } from './PrecheckPanel';
import { getScenario, isFieldShown } from './registry';
import { runScenarioSteps, type FlowDeps } from './runFlow';
import { ScenarioFieldInput } from './ScenarioFieldInput';
import type { ScenarioDefinition } from './types';

export const HIGHLIGHT_MS = 2400;

const STEP_LABEL: Record<ScenarioStepName, string> = {
  input: 'scenario.dialog.stepInput',
  precheck: 'scenario.dialog.stepPrecheck',
  running: 'scenario.dialog.stepRunning',
  results: 'scenario.dialog.stepResults',
};

const buttonBase = 'rounded px-3 py-1 text-[13px] disabled:opacity-50';
const secondary = `${buttonBase} border border-gray-300 bg-white hover:bg-gray-50`;
const primary = `${buttonBase} bg-blue-600 text-white hover:bg-blue-700`;

export interface ScenarioDialogProps {
  onCommand: CommandCallback;
  /** The step runner's wiring; tests pass fakes. */
  flowDeps?: FlowDeps;
}

function DataButtons({ onCommand }: { onCommand: CommandCallback }) {
  const t = useTranslate();
  return (
    <div className="mt-3 flex gap-2">
      <button type="button" className={secondary} onClick={() => onCommand('file:open')}>
        {t('scenario.dialog.openData')}
      </button>
      <button type="button" className={secondary} onClick={() => onCommand('file:sample')}>
        {t('scenario.dialog.openSample')}
      </button>
    </div>
  );
}

function Wizard({ definition, onCommand, flowDeps }: ScenarioDialogProps & { definition: ScenarioDefinition }) {
  const t = useTranslate();
  const flow = useAppStore((s) => s.scenarioFlow);
  const dataset = useAppStore((s) => s.dataset);
  // In-place data changes show only as a new revision.
  const dataRevision = useAppStore((s) => s.dataRevision);
  const filterExpression = useAppStore((s) => s.filterExpression);
  const engineStatus = useAppStore((s) => s.engineStatus);
  const [message, setMessage] = useState('');
  const [highlight, setHighlight] = useState<string | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  useFocusInside(panel);

  const step = flow?.step ?? 'input';
  const values = useMemo(() => flow?.values ?? {}, [flow]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the revision tells of a change in place
  const steps = useMemo(() => definition.buildSteps(values, dataset), [definition, values, dataset, dataRevision]);
  const precheck = useMemo(
    () => (step === 'input' ? null : precheckScenario(definition, values, dataset, filterExpression)),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the revision tells of a change in place
    [step, definition, values, dataset, filterExpression, dataRevision],
  );
  const running = step === 'running';

  const store = useAppStore.getState;
  const back = useCallback(() => store().showScenarioWall(), [store]);
  useEscape(back, !running, panel);

  useEffect(() => {
    if (!highlight || step !== 'input') return;
    const container = body.current?.querySelector<HTMLElement>(`[data-scenario-field="${highlight}"]`);
    container?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    const timer = setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlight, step]);

  if (!flow) return null;

  const change = (key: string, value: unknown) => {
    setMessage('');
    store().updateScenarioValues({ [key]: value });
  };
  const fix = (key: string) => {
    setMessage('');
    store().setScenarioStep('input');
    setHighlight(key);
  };

  async function run() {
    const state = store();
    const fresh = precheckScenario(definition, values, state.dataset, state.filterExpression);
    if (fresh.blockers.length > 0) {
      state.setScenarioStep('precheck');
      return;
    }
    if (steps.length === 0) {
      setMessage(t('scenario.dialog.noSteps'));
      state.setScenarioStep('input');
      return;
    }
    setMessage('');
    const outcome = await runScenarioSteps(definition.id, steps, flowDeps);
    if (outcome.kind === 'failed') setMessage(outcome.message);
  }

  const needsDataButtons = !dataset && definition.dataRequirement === 'required';
  const failedTitle = flow.failedStepId
    ? (() => {
        const failed = steps.find((s) => s.stepId === flow.failedStepId);
        return failed ? t(failed.titleKey) : flow.failedStepId;
      })()
    : '';
  const blocked = !precheck || precheck.blockers.length > 0;

  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/30">
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={t(definition.titleKey)}
        data-scenario-dialog={definition.id}
        data-step={step}
        className="flex max-h-[92vh] w-[900px] max-w-full flex-col rounded-lg bg-white shadow-xl"
      >
        <header className="flex items-start gap-3 border-b border-slate-200 px-5 py-3">
          <div className="min-w-0 flex-1">
            <div className="text-[11px] font-semibold uppercase tracking-wide text-blue-600">{t(STEP_LABEL[step])}</div>
            <h2 className="text-[16px] font-semibold text-slate-900">{t(definition.titleKey)}</h2>
            <p className="text-[12px] text-slate-500">{t(definition.questionKey)}</p>
          </div>
          <button type="button" className={secondary} disabled={running} data-action="back-to-scenarios" onClick={back}>
            {t('scenario.dialog.back')}
          </button>
          {/* Stays usable while running: closing abandons the run, so there is always a way back. */}
          <button type="button" className={secondary} data-action="close-guide" onClick={() => store().closeScenarioFlow()}>
            {t('scenario.dialog.close')}
          </button>
        </header>

        <div ref={body} className="min-h-0 flex-1 overflow-auto px-5 py-4">
          {step === 'input' && (
            <>
              <div className="rounded border border-blue-200 bg-blue-50 px-3 py-2 text-[12px] text-blue-900">{t(definition.descriptionKey)}</div>
              {needsDataButtons && <DataButtons onCommand={onCommand} />}
              <div className="mt-4 flex flex-col gap-4">
                {definition.inputFields.filter((field) => isFieldShown(field, values)).map((field) => (
                  <div
                    key={field.key}
                    data-scenario-field={field.key}
                    className={`rounded p-1 ${highlight === field.key ? 'ring-2 ring-red-500' : ''}`}
                  >
                    <ScenarioFieldInput field={field} values={values} dataset={dataset} onChange={change} />
                  </div>
                ))}
              </div>
            </>
          )}
          {step === 'precheck' && precheck && (
            <>
              <PrecheckPanel precheck={precheck} fields={definition.inputFields} onFix={fix} />
              <MethodPreview steps={steps} values={values} />
              {needsDataButtons && <DataButtons onCommand={onCommand} />}
            </>
          )}
          {step === 'running' && (
            <div className="flex items-center gap-2 rounded border border-blue-200 bg-blue-50 px-3 py-3 text-[13px] text-blue-900">
              <Loader2 size={16} className="animate-spin" />
              {t('scenario.dialog.running')}
            </div>
          )}
          {step === 'results' && (
            <div className="rounded border border-green-300 bg-green-50 px-3 py-3 text-[13px] text-green-800" data-testid="scenario-completed">
              {flow.completedStepIds.length === 1
                ? t('scenario.dialog.completedOne')
                : t('scenario.dialog.completed', { n: flow.completedStepIds.length })}
            </div>
          )}

          {message !== '' && (
            <div role="alert" className="mt-3 whitespace-pre-wrap rounded border border-red-300 bg-red-50 px-3 py-2 text-[12px] text-red-700">
              {message}
            </div>
          )}
          {flow.failedStepId && (
            <div className="mt-2 text-[12px] text-amber-700" data-testid="failed-step">
              {t('scenario.dialog.failedStep', { step: failedTitle })}
            </div>
          )}
          {engineStatus === 'loading' && !running && <div className="mt-2 text-[12px] text-amber-700">{t('dialog.engineLoadingHint')}</div>}
          {engineStatus === 'error' && <div className="mt-2 text-[12px] text-red-700">{t('dialog.engineErrorHint')}</div>}
        </div>

        <footer className="flex items-center gap-2 border-t border-slate-200 px-5 py-3">
          <button type="button" className={secondary} disabled={running} data-action="discard" onClick={() => store().closeScenarioFlow()}>
            {t('scenario.dialog.discard')}
          </button>
          <div className="ml-auto flex gap-2">
            {step === 'input' && (
              <button
                type="button"
                className={primary}
                data-action="check"
                onClick={() => {
                  setMessage('');
                  store().setScenarioStep('precheck');
                }}
              >
                {t('scenario.dialog.check')}
              </button>
            )}
            {step === 'precheck' && (
              <>
                <button type="button" className={blocked ? primary : secondary} data-action="back-to-input" onClick={() => store().setScenarioStep('input')}>
                  {t('scenario.dialog.backToInput')}
                </button>
                <button type="button" className={primary} data-action="run" disabled={blocked} onClick={() => void run()}>
                  {flow.failedStepId ? t('scenario.dialog.retry') : t('scenario.dialog.run')}
                </button>
              </>
            )}
            {step === 'results' && (
              <>
                <button
                  type="button"
                  className={secondary}
                  data-action="restart"
                  onClick={() => {
                    setMessage('');
                    store().restartScenario();
                  }}
                >
                  {t('scenario.dialog.restart')}
                </button>
                <button type="button" className={primary} data-action="close" onClick={() => store().closeScenarioFlow()}>
                  {t('dialog.close')}
                </button>
              </>
            )}
          </div>
        </footer>
      </div>
    </div>
  );
}

/** The wizard of the open scenario; nothing for an unknown id. */
export function ScenarioDialog({ onCommand, flowDeps }: ScenarioDialogProps) {
  const scenarioId = useAppStore((s) => s.scenarioFlow?.scenarioId);
  const definition = scenarioId ? getScenario(scenarioId) : undefined;
  if (!definition) return null;
  return <Wizard key={definition.id} definition={definition} onCommand={onCommand} flowDeps={flowDeps} />;
}

/** Mounted by the main layout: the wizard while a flow exists and the chooser is hidden. */
export function ScenarioDialogHost(props: ScenarioDialogProps) {
  const shown = useAppStore((s) => s.scenarioFlow !== null && !s.scenarioWallOpen);
  return shown ? <ScenarioDialog {...props} /> : null;
}
