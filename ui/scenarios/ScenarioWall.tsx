// The scenario chooser, the first screen: the ten scenarios as cards, filtered by the
// keyword search; choosing one opens its wizard. A search that finds nothing can ask the
// AI service to recommend a scenario.
import { useMemo, useState, type FormEvent } from 'react';
import { BookOpen, Search, Sparkles, X } from 'lucide-react';
import { callAi, type CallAi } from '../ai/client';
import { Button } from '../widgets/Button';
import { useMounted } from '../widgets/useMounted';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import { useSettingsStore } from '../workspace/settingsStore';
import type { CommandCallback } from '../workspace/types';
import { useEscape } from './keyboard';
import { scenarioSearchMessages, suggestionFromReply, type ScenarioSuggestion } from './recommend';
import { getScenario, listScenarios, searchScenarios } from './registry';
import type { ScenarioDefinition } from './types';

export interface ScenarioWallProps {
  hasData: boolean;
  datasetName?: string;
  error?: string;
  canClose?: boolean;
  onSelect: (scenarioId: string) => void;
  onCommand: CommandCallback;
  onClose: () => void;
  call?: CallAi;
}

/** The scenarios shown for a query: all of them for a blank one. */
export function shownScenarios(query: string, locale: string): ScenarioDefinition[] {
  return query.trim() === '' ? listScenarios() : searchScenarios(query, locale);
}

export function cardNumber(index: number): string {
  return String(index + 1).padStart(2, '0');
}

export function ScenarioCard({ definition, index, onSelect }: { definition: ScenarioDefinition; index: number; onSelect: (id: string) => void }) {
  const t = useTranslate();
  const title = t(definition.titleKey);
  return (
    <button
      type="button"
      aria-label={title}
      data-scenario={definition.id}
      className="flex min-h-[150px] flex-col items-start rounded-lg border border-slate-200 bg-white p-4 text-left shadow-sm transition hover:border-blue-400 hover:shadow focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500"
      onClick={() => onSelect(definition.id)}
    >
      <div className="flex w-full items-center gap-2 text-[11px] font-semibold tracking-wide text-slate-400">
        <span className="text-blue-600">{cardNumber(index)}</span>
        <span className="uppercase">{t('scenario.wall.cardLabel')}</span>
        {definition.dataRequirement === 'none' && (
          <span className="ml-auto rounded bg-green-100 px-1.5 py-0.5 text-[10px] text-green-700">{t('scenario.wall.noDatasetNeeded')}</span>
        )}
      </div>
      <div className="mt-2 text-[15px] font-semibold text-slate-900">{title}</div>
      <div className="mt-1 text-[12px] text-slate-600">{t(definition.questionKey)}</div>
      <div className="mt-2 line-clamp-2 text-[12px] text-slate-500">{t(definition.descriptionKey)}</div>
    </button>
  );
}

export interface ScenarioNoResultsProps {
  aiEnabled: boolean;
  message: string;
  suggestion: ScenarioSuggestion | null;
  onHelp: () => void;
  onSelect: (id: string) => void;
  onSettings: () => void;
}

export function ScenarioNoResults({ aiEnabled, message, suggestion, onHelp, onSelect, onSettings }: ScenarioNoResultsProps) {
  const t = useTranslate();
  const suggested = suggestion ? getScenario(suggestion.id) : undefined;
  const suggestedTitle = suggested ? t(suggested.titleKey) : '';
  return (
    <div className="rounded-lg border-2 border-dashed border-slate-300 p-6 text-center text-[13px] text-slate-600" data-testid="scenario-no-results">
      <p>{t('scenario.wall.noResults')}</p>
      {suggestion && (
        <div className="mx-auto mt-3 max-w-2xl rounded border border-purple-300 bg-purple-50 px-4 py-3 text-left text-purple-900" data-testid="scenario-suggestion">
          <p className="whitespace-pre-wrap">{suggestion.reason}</p>
          <Button look="ai" size="medium" className="mt-2" title={suggestedTitle} data-action="open-suggestion" onClick={() => onSelect(suggestion.id)}>
            {t('scenario.ai.openSuggestion', { title: suggestedTitle })}
          </Button>
        </div>
      )}
      {message !== '' && (
        <div role="alert" className="mx-auto mt-3 max-w-2xl rounded border border-amber-300 bg-amber-50 px-4 py-2 text-amber-900" data-testid="scenario-ai-message">
          {message}
        </div>
      )}
      <div className="mt-3 flex flex-wrap justify-center gap-4">
        {!aiEnabled && (
          <Button look="aiLink" data-action="enable-ai" onClick={onSettings}>
            {t('scenario.ai.enableToUse')}
          </Button>
        )}
        <Button look="link" onClick={onHelp}>
          {t('scenario.wall.methodGuide')}
        </Button>
      </div>
    </div>
  );
}

export function ScenarioWall({ hasData, datasetName = '', error = '', canClose = true, onSelect, onCommand, onClose, call = callAi }: ScenarioWallProps) {
  const t = useTranslate();
  const locale = useSettingsStore((s) => s.locale);
  const aiEnabled = useSettingsStore((s) => s.aiEnabled);
  const openSettings = useAppStore((s) => s.openSettings);
  const [query, setQuery] = useState('');
  const [fetching, setFetching] = useState(false);
  const [suggestion, setSuggestion] = useState<ScenarioSuggestion | null>(null);
  // A text key, so that the message follows a language switch.
  const [aiMessage, setAiMessage] = useState('');
  const shown = useMemo(() => shownScenarios(query, locale), [query, locale]);
  const searching = query.trim() !== '';
  const mounted = useMounted();
  useEscape(onClose, canClose);

  function typeQuery(text: string) {
    setQuery(text);
    setSuggestion(null);
    setAiMessage('');
  }

  async function recommend() {
    if (!searching || shown.length > 0 || fetching) return;
    if (!useSettingsStore.getState().aiEnabled) {
      setAiMessage('scenario.ai.enableToUse');
      openSettings();
      return;
    }
    setFetching(true);
    setAiMessage('');
    setSuggestion(null);
    try {
      const reply = await call(scenarioSearchMessages(query), { task: 'scenario_search' });
      if (!mounted.current) return;
      const found = suggestionFromReply(reply);
      if (found) setSuggestion(found);
      else setAiMessage('scenario.ai.noSuggestion');
    } catch {
      if (mounted.current) setAiMessage('scenario.ai.error');
    } finally {
      if (mounted.current) setFetching(false);
    }
  }

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void recommend();
  };
  const help = () => onCommand('app:help');
  const datasetText = datasetName !== '' ? t('scenario.wall.dataset', { name: datasetName }) : t('scenario.wall.currentData');

  return (
    <div className="mx-auto flex min-h-full max-w-[1400px] flex-col px-8 py-6" data-testid="scenario-wall">
      <header className="flex items-start gap-4">
        <div className="min-w-0 flex-1">
          <div className="text-[11px] font-semibold uppercase tracking-widest text-blue-600">{t('scenario.wall.eyebrow')}</div>
          <h1 className="mt-1 text-[22px] font-semibold text-slate-900">{t('scenario.wall.title')}</h1>
          <p className="mt-1 max-w-3xl text-[13px] text-slate-600">{t('scenario.wall.description')}</p>
        </div>
        {canClose && (
          <Button look="secondary" size="large" icon={<X size={14} />} className="shrink-0" data-action="close-scenario-wall" onClick={onClose}>
            {t('scenario.wall.close')}
          </Button>
        )}
      </header>

      <div className="mt-5 flex flex-wrap items-center gap-3">
        <form role="search" className="flex min-w-[260px] flex-1 items-center gap-2" onSubmit={submit}>
          <label className="flex flex-1 items-center gap-2 rounded border border-slate-300 bg-white px-3 py-1.5 focus-within:border-blue-500">
            <Search size={15} className="text-slate-400" />
            <span className="sr-only">{t('scenario.wall.searchLabel')}</span>
            <input
              type="search"
              aria-label={t('scenario.wall.searchLabel')}
              placeholder={t('scenario.wall.searchPlaceholder')}
              className="min-w-0 flex-1 bg-transparent text-[13px] outline-none"
              value={query}
              onChange={(e) => typeQuery(e.target.value)}
            />
          </label>
          {searching && shown.length === 0 && (
            <Button type="submit" look="ai" size="large" icon={<Sparkles size={14} />} className="shrink-0" data-action="ai-recommend" disabled={fetching}>
              {fetching ? t('scenario.ai.searching') : t('scenario.ai.searchButton')}
            </Button>
          )}
        </form>
        <Button look="secondary" size="large" onClick={help}>
          {t('scenario.wall.help')}
        </Button>
        {hasData && (
          <span className="ml-auto max-w-[18rem] truncate text-[12px] text-slate-500" title={datasetName || datasetText} data-testid="scenario-wall-dataset">
            {datasetText}
          </span>
        )}
      </div>

      {!hasData && (
        <div className="mt-4 flex flex-wrap items-center gap-3 rounded border border-amber-300 bg-amber-50 px-4 py-2 text-[13px] text-amber-900" data-testid="scenario-no-data">
          <span className="flex-1">{t('scenario.wall.noData')}</span>
          <Button look="noticeOutline" size="medium" data-action="open-data" onClick={() => onCommand('file:open')}>
            {t('shell.openData')}
          </Button>
          <Button look="notice" size="medium" data-action="open-sample" onClick={() => onCommand('file:sample')}>
            {t('shell.openSample')}
          </Button>
        </div>
      )}

      {error !== '' && (
        <div role="alert" className="mt-3 rounded border border-red-300 bg-red-50 px-4 py-2 text-[13px] text-red-700">
          {t(error)}
        </div>
      )}

      <section className="mt-5 flex-1">
        <div className="mb-3 flex items-center justify-between">
          <h2 className="text-[14px] font-semibold text-slate-800">{searching ? t('scenario.wall.searchResults') : t('scenario.wall.popular')}</h2>
          <span className="text-[12px] text-slate-500" data-testid="scenario-count">
            {t('scenario.wall.cardCount', { n: shown.length })}
          </span>
        </div>
        {shown.length === 0 ? (
          <ScenarioNoResults aiEnabled={aiEnabled} message={aiMessage === '' ? '' : t(aiMessage)} suggestion={suggestion} onHelp={help} onSelect={onSelect} onSettings={openSettings} />
        ) : (
          <div className="grid grid-cols-1 gap-3 md:grid-cols-2 2xl:grid-cols-3">
            {shown.map((definition, index) => (
              <ScenarioCard key={definition.id} definition={definition} index={index} onSelect={onSelect} />
            ))}
          </div>
        )}
      </section>

      <footer className="mt-6 flex items-center gap-3 border-t border-slate-200 pt-3 text-[12px] text-slate-500">
        <span>{t('scenario.wall.localNote')}</span>
        <Button look="link" icon={<BookOpen size={13} />} onClick={help}>
          {t('scenario.wall.methodGuide')}
        </Button>
      </footer>
    </div>
  );
}
