// Keys of families owned elsewhere that many views read; each is defined here once.
// (The shared dialog.* keys live with the rest of their family in dialog.ts.)
import { version } from '../../../../package.json';

export default {
  'zh-CN': {
    'settings.done': '完成',
    // Between the items of a list in a sentence.
    'list.separator': '、',
    'alert.needData': '请先打开数据文件或示例数据。',
    'about.version': `AI 可核验统计分析平台 · v${version}`,
  },
  'en-US': {
    'settings.done': 'Done',
    'list.separator': ', ',
    'alert.needData': 'Please open a data file or the sample dataset first.',
    'about.version': `AI-Verifiable Statistical Analysis Platform · v${version}`,
  },
};
