// The preferences dialog: language, the AI switch and the connection to an OpenAI-compatible
// service. Every change is in effect and saved at once; the key stays in memory only. The
// dialog stays mounted while hidden, so the key field and the last test outcome persist.
import { useEffect, useRef, useState, type ReactElement } from 'react';
import { Button } from '../widgets/Button';
import { ModalFrame } from '../widgets/ModalFrame';
import { useAppStore } from '../workspace/appStore';
import { LOCALE_OPTIONS, setLocale, useTranslate } from '../workspace/i18n';
import { clearApiKey, getAiConfig, getApiKey, setApiKey, useSettingsStore } from '../workspace/settingsStore';
import { testAiConnection } from './client';
import { AI_PROVIDER_PRESETS, findProviderPreset, HTTPS_PREFIX, presetSettings } from './presets';
import { messageOf } from '../workspace/errors';

type TestStatus = { state: 'idle' } | { state: 'busy' } | { state: 'succeeded'; answer: string } | { state: 'failed'; message: string };

/** What a successful test shows of the answer. */
export const TEST_ANSWER_SHOWN = 50;

/** The saved temperature of a typed field: its number, or 0 for an empty or unreadable one. */
export function temperatureOf(text: string): number {
  const value = Number(text);
  return text.trim() === '' || !Number.isFinite(value) ? 0 : value;
}

const KEY_PLACEHOLDER = 'sk-…';

const inputClass = 'w-full rounded border border-slate-300 px-2 py-1 text-[13px] outline-none focus:border-blue-500';

export function SettingsDialog({ test = testAiConnection }: { test?: typeof testAiConnection }) {
  const t = useTranslate();
  const open = useAppStore((s) => s.settingsOpen);
  const closeSettings = useAppStore((s) => s.closeSettings);
  const settings = useSettingsStore();
  const [keyField, setKeyField] = useState(getApiKey);
  const [status, setStatus] = useState<TestStatus>({ state: 'idle' });
  // The field's own text, so that a half-typed number ("0.") is not rewritten under the cursor.
  const [typedTemperature, setTypedTemperature] = useState(() => String(settings.temperature));
  // A temperature saved from elsewhere replaces the typed text.
  const temperatureText = temperatureOf(typedTemperature) === settings.temperature ? typedTemperature : String(settings.temperature);
  const panel = useRef<HTMLDivElement | null>(null);
  const preset = findProviderPreset(settings.provider);

  useEffect(() => {
    if (open) panel.current?.querySelector<HTMLElement>('select, input, button')?.focus();
  }, [open]);

  if (!open) return null;

  function typeKey(text: string) {
    setApiKey(text);
    setKeyField(text);
  }

  function clearKey() {
    clearApiKey();
    setKeyField('');
  }

  async function runTest() {
    setStatus({ state: 'busy' });
    try {
      const answer = await test({ ...getAiConfig(), apiKey: keyField });
      setStatus({ state: 'succeeded', answer: answer.slice(0, TEST_ANSWER_SHOWN) });
    } catch (failure) {
      setStatus({ state: 'failed', message: messageOf(failure) });
    }
  }

  const row = (labelKey: string, id: string, control: ReactElement) => (
    <div className="grid grid-cols-[7rem_1fr] items-center gap-2">
      <label htmlFor={id} className="text-[13px] text-slate-600">
        {t(labelKey)}
      </label>
      {control}
    </div>
  );

  const footer = (
    <div className="flex justify-end">
      <Button look="primary" size="wide" data-action="settings-done" onClick={closeSettings}>
        {t('settings.done')}
      </Button>
    </div>
  );

  return (
    <ModalFrame title={t('settings.title')} footer={footer} onClose={closeSettings} panelClassName="max-h-[85vh] w-[640px] max-w-[94vw]">
      <div ref={panel} className="space-y-3" data-testid="settings-dialog">
        {row(
          'settings.language',
          'settings-language',
          <select id="settings-language" className={inputClass} value={settings.locale} onChange={(e) => setLocale(e.target.value)}>
            {LOCALE_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>,
        )}

        <label className="flex items-center gap-2 text-[13px]">
          <input type="checkbox" data-setting="aiEnabled" checked={settings.aiEnabled} onChange={(e) => settings.update({ aiEnabled: e.target.checked })} />
          {t('settings.aiEnable')}
        </label>

        <fieldset className="space-y-2 rounded border border-slate-200 px-3 pb-3 pt-1">
          <legend className="px-1 text-[12px] font-semibold text-slate-700">{t('settings.aiSection')}</legend>
          {row(
            'settings.provider',
            'settings-provider',
            <select
              id="settings-provider"
              className={inputClass}
              value={preset.id}
              onChange={(e) => settings.update(presetSettings(findProviderPreset(e.target.value)))}
            >
              {AI_PROVIDER_PRESETS.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.labelKey ? t(p.labelKey) : p.label}
                </option>
              ))}
            </select>,
          )}
          {row(
            'settings.baseUrl',
            'settings-base-url',
            <input
              id="settings-base-url"
              type="text"
              className={inputClass}
              spellCheck={false}
              placeholder={preset.baseUrl || HTTPS_PREFIX}
              value={settings.baseUrl}
              onChange={(e) => settings.update({ baseUrl: e.target.value })}
            />,
          )}
          {row(
            'settings.apiKey',
            'settings-api-key',
            <input
              id="settings-api-key"
              type="password"
              autoComplete="off"
              spellCheck={false}
              className={inputClass}
              placeholder={KEY_PLACEHOLDER}
              value={keyField}
              onChange={(e) => typeKey(e.target.value)}
            />,
          )}
          {row(
            'settings.model',
            'settings-model',
            <input
              id="settings-model"
              type="text"
              className={inputClass}
              spellCheck={false}
              placeholder={preset.suggestedModel || t('settings.modelPlaceholder')}
              value={settings.model}
              onChange={(e) => settings.update({ model: e.target.value })}
            />,
          )}
          {row(
            'settings.temperature',
            'settings-temperature',
            <input
              id="settings-temperature"
              type="number"
              min={0}
              max={1}
              step={0.1}
              className={`${inputClass} w-28`}
              value={temperatureText}
              onChange={(e) => {
                setTypedTemperature(e.target.value);
                settings.update({ temperature: temperatureOf(e.target.value) });
              }}
            />,
          )}
          <div className="flex flex-wrap items-center gap-3 pt-1">
            <Button look="primary" size="medium" data-action="test-connection" disabled={status.state === 'busy' || keyField === ''} onClick={() => void runTest()}>
              {t('settings.test')}
            </Button>
            {keyField !== '' && (
              <Button look="link" className="text-[12px]" data-action="clear-key" onClick={clearKey}>
                {t('settings.clearKey')}
              </Button>
            )}
            <span data-testid="settings-test-status" role="status" className="text-[12px]">
              {status.state === 'busy' && <span className="text-slate-500">{t('settings.testing')}</span>}
              {status.state === 'succeeded' && <span className="text-green-700">{t('settings.testOk', { msg: status.answer })}</span>}
              {status.state === 'failed' && <span className="text-red-700">{status.message}</span>}
            </span>
          </div>
          <p className="text-[11px] text-slate-500">{t('settings.privacy')}</p>
        </fieldset>
      </div>
    </ModalFrame>
  );
}
