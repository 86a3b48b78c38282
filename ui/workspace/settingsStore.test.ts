import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const KEY = 'ruru-zedidadoz-settings';
const DEFAULTS = {
  aiEnabled: false,
  provider: 'deepseek',
  baseUrl: 'https://api.deepseek.com',
  model: 'deepseek-flash',
  temperature: 0.3,
  locale: 'zh-CN',
};

// The store reads local storage while its module loads, so each case loads it afresh.
async function loadWith(stored?: string) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem(KEY, stored);
  vi.resetModules();
  return import('./settingsStore');
}

const settingsOf = (state: object) =>
  Object.fromEntries(Object.entries(state).filter(([, v]) => typeof v !== 'function'));
const storedItem = () => JSON.parse(localStorage.getItem(KEY)!);

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('loading the settings', () => {
  it('starts from the defaults and writes nothing on first start', async () => {
    const { useSettingsStore, DEFAULT_SETTINGS } = await loadWith();
    expect(DEFAULT_SETTINGS).toEqual(DEFAULTS);
    expect(settingsOf(useSettingsStore.getState())).toEqual(DEFAULTS);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('takes a version 1 state, drops unknown keys and saves exactly the six settings', async () => {
    const { useSettingsStore } = await loadWith(JSON.stringify({ state: { locale: 'en-US', stale: 1 }, version: 1 }));
    expect(settingsOf(useSettingsStore.getState())).toEqual({ ...DEFAULTS, locale: 'en-US' });
    expect(JSON.parse(localStorage.getItem(KEY)!).state.stale).toBe(1); // untouched until a save
    useSettingsStore.getState().update({ temperature: 0.7 });
    expect(storedItem()).toEqual({ state: { ...DEFAULTS, locale: 'en-US', temperature: 0.7 }, version: 1 });
    expect(Object.keys(storedItem().state)).toEqual(Object.keys(DEFAULTS));
  });

  it.each([0, 2])('migrates version %s at once to version 1, keeping the known keys', async (version) => {
    const { useSettingsStore } = await loadWith(
      JSON.stringify({ state: { model: 'm-1', aiEnabled: true, junk: 'x' }, version }),
    );
    const expected = { ...DEFAULTS, model: 'm-1', aiEnabled: true };
    expect(settingsOf(useSettingsStore.getState())).toEqual(expected);
    expect(storedItem()).toEqual({ state: expected, version: 1 });
  });

  it('takes the state unchanged when the version is not a number, wrong types included', async () => {
    const { useSettingsStore } = await loadWith(JSON.stringify({ state: { temperature: 'hot', locale: 'en-US' } }));
    expect(useSettingsStore.getState()).toMatchObject({ temperature: 'hot', locale: 'en-US', model: 'deepseek-flash' });
  });

  it.each(['not json{', 'null', '42', '"text"', '[1,2]', 'true', '{"state":5,"version":1}'])(
    'starts from the defaults with the stored text %s and replaces it on the first update',
    async (text) => {
      const { useSettingsStore } = await loadWith(text);
      expect(settingsOf(useSettingsStore.getState())).toEqual(DEFAULTS);
      expect(localStorage.getItem(KEY)).toBe(text);
      useSettingsStore.getState().update({ aiEnabled: true });
      expect(storedItem()).toEqual({ state: { ...DEFAULTS, aiEnabled: true }, version: 1 });
    },
  );

  it('keeps working in memory when storage refuses reads and writes', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    vi.resetModules();
    const { useSettingsStore } = await import('./settingsStore');
    expect(useSettingsStore.getState().locale).toBe('zh-CN');
    expect(() => useSettingsStore.getState().update({ locale: 'en-US' })).not.toThrow();
    expect(useSettingsStore.getState().locale).toBe('en-US');
  });
});

describe('pickPersistedSettings', () => {
  it.each([
    [{ locale: 'en-US', model: undefined, other: 1 }, { locale: 'en-US', model: undefined }],
    [{}, {}],
    [null, {}],
    [7, {}],
    [['locale'], {}],
  ])('picks from %j', async (value, expected) => {
    const { pickPersistedSettings } = await loadWith();
    expect(pickPersistedSettings(value)).toStrictEqual(expected);
  });
});

describe('the AI key', () => {
  it('lives in memory only and is handed out with the settings snapshot', async () => {
    const secret = ' sk-test-7f3a9c ';
    const m = await loadWith();
    m.setApiKey(secret);
    m.useSettingsStore.getState().update({ aiEnabled: true, model: 'x' });
    // even a careless update carrying the key must not persist it
    m.useSettingsStore.getState().update({ apiKey: secret } as never);
    expect(m.getApiKey()).toBe(secret);
    expect(m.getAiConfig()).toEqual({ ...DEFAULTS, aiEnabled: true, model: 'x', apiKey: secret });
    for (let i = 0; i < localStorage.length; i += 1) {
      expect(localStorage.getItem(localStorage.key(i)!)).not.toContain('sk-test');
    }
    m.clearApiKey();
    expect(m.getAiConfig().apiKey).toBe('');
  });
});
