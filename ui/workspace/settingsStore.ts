// The user's persisted settings and the AI key, which lives in memory only.
import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import type { AiConfig, SettingsState } from './types';

export const SETTINGS_STORAGE_KEY = 'ruru-zedidadoz-settings';
export const SETTINGS_VERSION = 1;

/** Public base address of the DeepSeek API; the same value as that provider preset's. */
export const DEEPSEEK_BASE_URL = 'https://api.deepseek.com';

export const DEFAULT_SETTINGS: SettingsState = {
  aiEnabled: false,
  provider: 'deepseek',
  baseUrl: DEEPSEEK_BASE_URL,
  model: 'deepseek-flash',
  temperature: 0.3,
  locale: 'zh-CN',
};

export const PERSISTED_SETTING_KEYS: readonly (keyof SettingsState)[] = [
  'aiEnabled',
  'provider',
  'baseUrl',
  'model',
  'temperature',
  'locale',
];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Only those of the six setting keys that `value` holds; a non-record gives an empty record. */
export function pickPersistedSettings(value: unknown): Partial<SettingsState> {
  const picked: Record<string, unknown> = {};
  if (!isRecord(value)) return picked as Partial<SettingsState>;
  for (const key of PERSISTED_SETTING_KEYS) {
    if (Object.prototype.hasOwnProperty.call(value, key)) picked[key] = value[key];
  }
  return picked as Partial<SettingsState>;
}

export interface SettingsStore extends SettingsState {
  update(patch: Partial<SettingsState>): void;
}

function storageArea(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// Reading and writing never throw: unreachable storage means settings live in memory only.
// A stored text that is not JSON, or JSON that is not a record, counts as no item at all.
const settingsStorage: PersistStorage<Partial<SettingsState>> = {
  getItem(name) {
    let raw: string | null = null;
    try {
      raw = storageArea()?.getItem(name) ?? null;
    } catch {
      return null;
    }
    if (raw === null) return null;
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch {
      return null;
    }
    return isRecord(parsed) ? (parsed as unknown as StorageValue<Partial<SettingsState>>) : null;
  },
  setItem(name, value) {
    try {
      storageArea()?.setItem(name, JSON.stringify(value));
    } catch {
      // Full or refused storage: the change still applies in memory.
    }
  },
  removeItem(name) {
    try {
      storageArea()?.removeItem(name);
    } catch {
      // Nothing to do without storage.
    }
  },
};

export const useSettingsStore = create<SettingsStore>()(
  persist(
    (set) => ({
      ...DEFAULT_SETTINGS,
      // Only the six settings are merged, so nothing else (an AI key) can slip into the state.
      update: (patch) => set(pickPersistedSettings(patch)),
    }),
    {
      name: SETTINGS_STORAGE_KEY,
      version: SETTINGS_VERSION,
      storage: settingsStorage,
      // Exactly the six settings are saved; nothing else of the store ever reaches storage.
      partialize: (state) => pickPersistedSettings(state),
      // Stored values are taken as they are; unknown stored keys are dropped.
      merge: (stored, current) => ({ ...current, ...pickPersistedSettings(stored) }),
      // Any other numeric version keeps only the known keys; the item is then rewritten as version 1.
      migrate: (stored) => pickPersistedSettings(stored),
    },
  ),
);

let apiKey = '';

export function getApiKey(): string {
  return apiKey;
}

/** Replaces the key with the text as given (not trimmed). */
export function setApiKey(key: string): void {
  apiKey = key;
}

export function clearApiKey(): void {
  apiKey = '';
}

/** The six settings as they are now, plus the current AI key. */
export function getAiConfig(): AiConfig {
  const state = useSettingsStore.getState();
  return {
    aiEnabled: state.aiEnabled,
    provider: state.provider,
    baseUrl: state.baseUrl,
    model: state.model,
    temperature: state.temperature,
    locale: state.locale,
    apiKey,
  };
}
