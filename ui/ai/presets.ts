// The choices of AI provider with their base addresses and suggested models. The origins
// of the three addresses are the ones the host's page policy admits.
import { DEEPSEEK_BASE_URL } from '../workspace/settingsStore';

export interface AiProviderPreset {
  id: string;
  /** The provider's own name; a label that is not a name is the text of `labelKey`. */
  label: string;
  labelKey?: string;
  baseUrl: string;
  suggestedModel: string;
}

export const AI_PROVIDER_PRESETS: readonly AiProviderPreset[] = [
  { id: 'deepseek', label: 'DeepSeek', baseUrl: DEEPSEEK_BASE_URL, suggestedModel: 'deepseek-v4-pro' },
  { id: 'kimi', label: 'Kimi', baseUrl: 'https://api.moonshot.cn/v1', suggestedModel: 'kimi-k3' },
  { id: 'zhipu', label: '智谱 GLM', baseUrl: 'https://open.bigmodel.cn/api/paas/v4', suggestedModel: '' },
  { id: 'custom', label: '自定义 OpenAI 兼容服务', labelKey: 'settings.providerCustom', baseUrl: '', suggestedModel: '' },
];

/** The preset of that id, or the first one for an unknown id. */
export function findProviderPreset(id: string): AiProviderPreset {
  return AI_PROVIDER_PRESETS.find((preset) => preset.id === id) ?? AI_PROVIDER_PRESETS[0];
}

/** What choosing a preset saves: its id, address and model, replacing anything typed. */
export function presetSettings(preset: AiProviderPreset) {
  return { provider: preset.id, baseUrl: preset.baseUrl, model: preset.suggestedModel };
}

export const HTTPS_PREFIX = 'https://';
