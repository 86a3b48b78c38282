export default {
  'zh-CN': {
    'app.nameZh': '衡析',
    'app.sub': 'AI 可核验统计分析平台',
    'app.slogan': '智验数据，理证结论',
  },
  'en-US': {
    'app.nameZh': '衡析',
    'app.sub': 'AI-Verifiable Statistical Analysis Platform',
    'app.slogan': 'Verify the data, prove the conclusion.',
  },
};
