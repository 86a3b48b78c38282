// One stored result: header, warnings, engine tables, charts, the rule-based interpretation
// with its paper text and cautions, and the notes.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { BarChart3, Trash2 } from 'lucide-react';
import { AiChatPanel } from '../ai/AiChatPanel';
import { MAX_ANSWER_CHARS } from '../ai/client';
import { usePolish } from '../ai/usePolish';
import type { ChartSpec, Interpretation, ResultRecord } from '../workspace/types';
import { useAppStore } from '../workspace/appStore';
import { useSettingsStore } from '../workspace/settingsStore';
import { localDateTime } from '../workspace/dateTime';
import { translate, useTranslate } from '../workspace/i18n';
import { buildInterpretation } from './interpretation';
import { chartsFromData } from './charts';
import { chartDataFor } from './chartRows';
import { useNear, useNearFlag, type NearFlag } from './nearView';
import { scenarioViews, type ScenarioStepView } from './scenarioViews';
import { ChartView } from './ChartView';
import { ResultTableView } from './ResultTableView';
import { ThreeLineTableDialog } from '../publish/ThreeLineTableDialog';
import { COPIED_FLAG_MS, copyText } from '../widgets/clipboard';

const PAPER_VERSIONS = [
  { polished: false, labelKey: 'results.original' },
  { polished: true, labelKey: 'results.polished' },
] as const;

function stepViewOf(record: ResultRecord): ScenarioStepView | null {
  const build = scenarioViews().buildScenarioStepView;
  if (!build || !record.scenarioId || !record.scenarioStepId) return null;
  try {
    return build(record.scenarioId, record.scenarioStepId, record.result);
  } catch {
    return null;
  }
}

/** The card's interpretation; a failing build gives the one fallback conclusion. */
export function interpretationOf(record: ResultRecord, stepView: ScenarioStepView | null): Interpretation {
  if (stepView) return stepView.interpretation;
  try {
    return buildInterpretation(record.result);
  } catch {
    return { conclusions: [translate('interface.interpretFailed')], paperText: '', cautions: [] };
  }
}

/** The card's charts, drawn from what was kept of its rows; a failing build gives none. */
export function chartsOf(record: ResultRecord): ChartSpec[] {
  try {
    return chartsFromData(record.result, chartDataFor(record, useAppStore.getState().dataset));
  } catch {
    return [];
  }
}

/**
 * The card's charts, which exist only while the card is in or near view. The card's coming
 * and going renders this section alone, not the tables and texts around it.
 */
function CardCharts({ nearFlag, charts }: { nearFlag: NearFlag; charts: ChartSpec[] }) {
  const t = useTranslate();
  const near = useNear(nearFlag);
  return (
    <section className="mt-3 border-t border-dashed border-slate-300 pt-2">
      <div className="flex items-center gap-1 text-xs font-medium text-slate-600">
        <BarChart3 size={13} />
        {t('results.charts')}
      </div>
      {charts.map((chart, i) => (
        <ChartView key={i} spec={chart} active={near} inTurn />
      ))}
    </section>
  );
}

// A card renders again only when its own record, its state or the language changes, not
// whenever another result joins the list.
export const ResultCard = memo(function ResultCard({ stored }: { stored: ResultRecord }) {
  const t = useTranslate();
  const cardRef = useRef<HTMLElement>(null);
  const nearFlag = useNearFlag(cardRef);
  const locale = useSettingsStore((s) => s.locale);
  const removeResult = useAppStore((s) => s.removeResult);
  const openSettings = useAppStore((s) => s.openSettings);
  const aiEnabled = useSettingsStore((s) => s.aiEnabled);
  const [copied, setCopied] = useState(false);
  const [threeLineOpen, setThreeLineOpen] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [chatOpen, setChatOpen] = useState(false);
  // The version the reader chose; until a choice, the polished text once it is complete.
  const [versionChoice, setVersionChoice] = useState<boolean | null>(null);

  const result = stored.result;
  // Rebuilt whenever the result or the interface language changes.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the texts are built in the current language
  const stepView = useMemo(() => stepViewOf(stored), [stored, locale]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the texts are built in the current language
  const interpretation = useMemo(() => interpretationOf(stored, stepView), [stored, stepView, locale]);
  const { polishing, polished, cut, error: aiError, finished, start, stop } = usePolish(interpretation, stored.title);
  const showPolished = versionChoice ?? finished;
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the texts are built in the current language
  const charts = useMemo(() => chartsOf(stored), [stored, locale]);

  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const tables = stepView
    ? (result.tables ?? []).filter((tb) => stepView.visibleTableIds.includes(tb.id))
    : (result.tables ?? []);
  const Diagnostics = scenarioViews().DiagnosticsPanel;

  // The polished text grows on screen while it streams; the view switches to it once it is complete.
  const polishedShown = (showPolished || polishing) && polished !== '';
  const paperShown = polishedShown ? polished : interpretation.paperText;

  function polish() {
    if (!useSettingsStore.getState().aiEnabled) {
      openSettings();
      return;
    }
    setVersionChoice(null);
    void start();
  }

  function openChat() {
    if (useSettingsStore.getState().aiEnabled) setChatOpen(true);
    else openSettings();
  }

  async function copyPaper() {
    if (await copyText(paperShown, t('results.copyPrompt'))) {
      setCopied(true);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_FLAG_MS);
    }
  }

  return (
    <>
      <article ref={cardRef} className="result-card mb-3 rounded border border-slate-200 bg-white p-3">
        <header className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <h3 className="truncate text-sm font-semibold text-slate-900" title={stored.title}>
              {stored.title}
            </h3>
            <div className="text-[11px] text-slate-500">
              {localDateTime(stored.timestamp, locale)} · N = {String(result.n ?? '')}
            </div>
          </div>
          <button
            type="button"
            className="shrink-0 rounded border border-slate-200 px-2 py-0.5 text-[11px] text-slate-600 hover:bg-slate-50"
            onClick={() => setThreeLineOpen(true)}
          >
            {t('results.threeLine')}
          </button>
          <button
            type="button"
            className="rounded p-1 text-slate-400 hover:bg-red-50 hover:text-red-600"
            aria-label={t('results.delete')}
            title={t('results.delete')}
            onClick={() => removeResult(stored.id)}
          >
            <Trash2 size={14} />
          </button>
        </header>

        {stepView && (
          <div className="mt-1 text-[11px] font-semibold uppercase tracking-wide text-blue-600">
            {t(stepView.headingKey)}
          </div>
        )}
        {Diagnostics && <Diagnostics record={stored} />}

        {(result.warnings ?? []).map((w, i) => (
          <div key={i} className="mt-2 rounded border border-amber-300 bg-amber-50 px-2 py-1 text-xs text-amber-800">
            {'⚠ ' + w}
          </div>
        ))}

        {tables.map((table, i) => (
          <ResultTableView key={`${table.id}-${i}`} table={table} />
        ))}

        {charts.length > 0 && <CardCharts nearFlag={nearFlag} charts={charts} />}

        <section className="mt-3 rounded bg-slate-50 p-2 text-xs text-slate-700">
          <div className="mb-1 font-semibold text-slate-800">{t('results.interpretation')}</div>
          <ul className="list-disc space-y-0.5 pl-4">
            {interpretation.conclusions.map((c, i) => (
              <li key={i}>{c}</li>
            ))}
          </ul>
          <div className="mt-2 rounded border border-slate-200 bg-white p-2">
            <div className="mb-1 flex items-center gap-3">
              <span className="flex-1 font-medium text-slate-600">{t('results.paperText')}</span>
              <button
                type="button"
                data-action="ai-polish"
                className="text-purple-600 hover:underline disabled:opacity-50"
                disabled={polishing}
                title={aiEnabled ? t('results.aiEnabledTip') : t('results.aiDisabledTip')}
                onClick={polish}
              >
                {polishing ? t('results.aiPolishing') : t('results.aiPolish')}
              </button>
              {polishing && (
                <button type="button" data-action="ai-polish-stop" className="text-slate-600 hover:underline" onClick={stop}>
                  {t('ai.stop')}
                </button>
              )}
              <button type="button" data-action="ai-chat" className="text-purple-600 hover:underline" onClick={openChat}>
                {t('results.aiChat')}
              </button>
              <button type="button" data-action="copy-paper" className="text-blue-600 hover:underline" onClick={copyPaper}>
                {copied ? t('results.copied') : t('results.copy')}
              </button>
            </div>
            {polished !== '' && !polishing && (
              <div role="group" aria-label={t('results.paperVersions')} className="mb-1 inline-flex overflow-hidden rounded border border-slate-300 text-[11px]">
                {PAPER_VERSIONS.map(({ polished: version, labelKey }) => (
                  <button
                    key={labelKey}
                    type="button"
                    aria-pressed={showPolished === version}
                    data-version={version ? 'polished' : 'original'}
                    className={showPolished === version ? 'bg-slate-700 px-2 py-0.5 text-white' : 'bg-white px-2 py-0.5 text-slate-600 hover:bg-slate-50'}
                    onClick={() => setVersionChoice(version)}
                  >
                    {t(labelKey)}
                  </button>
                ))}
              </div>
            )}
            <p className="whitespace-pre-wrap" data-testid="paper-text">
              {paperShown}
            </p>
            {polishedShown && cut && (
              <div className="mt-1 text-[11px] text-amber-700" data-testid="ai-answer-cut">
                {t('ai.answerCut', { max: MAX_ANSWER_CHARS.toLocaleString('en-US') })}
              </div>
            )}
            {polishedShown && <div className="mt-1 text-[11px] text-purple-700">{t('results.aiGenerated')}</div>}
            {aiError !== '' && (
              <div role="alert" className="mt-1 text-red-700" data-testid="ai-error">
                {aiError}
              </div>
            )}
          </div>
          {interpretation.cautions.map((c, i) => (
            <div key={i} className="mt-1 text-amber-700">
              {t('results.attention', { text: c })}
            </div>
          ))}
          <div className="mt-2 text-[11px] text-slate-400">{t('results.disclaimer')}</div>
        </section>

        {(result.notes ?? []).map((note, i) => (
          <div key={i} className="mt-1 text-[11px] text-slate-500">
            {note}
          </div>
        ))}
      </article>
      {/* In the page's body: the list's boxes contain their cards' painting, and a dialog drawn
          inside one would be cut to the box. */}
      {threeLineOpen && createPortal(<ThreeLineTableDialog record={stored} onClose={() => setThreeLineOpen(false)} />, document.body)}
      {chatOpen &&
        createPortal(<AiChatPanel title={stored.title} interpretation={interpretation} onClose={() => setChatOpen(false)} />, document.body)}
    </>
  );
});
