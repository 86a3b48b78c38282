// Measurement level names.
export default {
  'zh-CN': {
    'measure.nominal': '名义',
    'measure.ordinal': '有序',
    'measure.scale': '标度',
  },
  'en-US': {
    'measure.nominal': 'Nominal',
    'measure.ordinal': 'Ordinal',
    'measure.scale': 'Scale',
  },
};
