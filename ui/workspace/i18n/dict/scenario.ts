export default {
  'zh-CN': {
    'scenario.error.unknown': '找不到该分析场景，请从场景列表重新选择。',
  },
  'en-US': {
    'scenario.error.unknown': 'That scenario could not be found. Choose one from the scenario list.',
  },
};
