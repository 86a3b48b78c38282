// The preferences dialog. (settings.done is shared and lives in shared.ts.)
export default {
  'zh-CN': {
    'settings.title': '偏好设置',
    'settings.language': '界面语言',
    'settings.aiEnable': '启用 AI 辅助（结果润色与追问）',
    'settings.aiSection': '自备 Key（OpenAI 兼容接口）',
    'settings.provider': '模型服务',
    'settings.baseUrl': '接口地址',
    'settings.apiKey': 'API Key',
    'settings.model': '模型',
    'settings.modelPlaceholder': '请输入模型 ID',
    'settings.temperature': '温度',
    'settings.test': '测试连接',
    'settings.testing': '测试中…',
    'settings.testOk': '连接成功：{msg}',
    'settings.clearKey': '清除会话密钥',
    'settings.privacy':
      'API Key 仅保存在当前页面内存，刷新或关闭后清除。启用 AI 时会向所选服务发送统计摘要与问题，不发送原始数据行。',
  },
  'en-US': {
    'settings.title': 'Preferences',
    'settings.language': 'Language',
    'settings.aiEnable': 'Enable AI assistance (polish & follow-up questions)',
    'settings.aiSection': 'Bring your own key (OpenAI-compatible API)',
    'settings.provider': 'Provider',
    'settings.baseUrl': 'Base URL',
    'settings.apiKey': 'API Key',
    'settings.model': 'Model',
    'settings.modelPlaceholder': 'Enter a model ID',
    'settings.temperature': 'Temperature',
    'settings.test': 'Test connection',
    'settings.testing': 'Testing…',
    'settings.testOk': 'Connected: {msg}',
    'settings.clearKey': 'Clear session key',
    'settings.privacy':
      "The API key stays in this page's memory and clears on refresh or close. AI requests send the statistical summary and your question to the selected provider, never raw data rows.",
  },
};
