// The work area's tab strip and the chooser's data buttons (the results column's shell.*
// keys live in results.ts).
export default {
  'zh-CN': {
    'shell.tabData': '数据视图',
    'shell.tabVariables': '变量视图',
    'scenario.entry.open': '按场景开始',
    'shell.openData': '打开数据',
    'shell.openSample': '打开示例数据',
  },
  'en-US': {
    'shell.tabData': 'Data View',
    'shell.tabVariables': 'Variable View',
    'scenario.entry.open': 'Start by scenario',
    'shell.openData': 'Open Data',
    'shell.openSample': 'Open Sample Data',
  },
};
