// Significance words of the interpretation.
export default {
  'zh-CN': {
    'sig.extremelySignificant': '极其显著',
    'sig.highlySignificant': '非常显著',
    'sig.significant': '显著',
    'sig.notSignificant': '不显著',
  },
  'en-US': {
    'sig.extremelySignificant': 'extremely significant',
    'sig.highlySignificant': 'highly significant',
    'sig.significant': 'significant',
    'sig.notSignificant': 'not significant',
  },
};
