// Split-file texts used in result titles.
export default {
  'zh-CN': {
    'split.missingLabel': '缺失',
  },
  'en-US': {
    'split.missingLabel': 'missing',
  },
};
