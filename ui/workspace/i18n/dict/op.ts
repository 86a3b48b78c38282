// Operation-log lines.
export default {
  'zh-CN': {
    'op.exports': '{time} 已生成新变量：{names}',
  },
  'en-US': {
    'op.exports': '{time} Created new variables: {names}',
  },
};
