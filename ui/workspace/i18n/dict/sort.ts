// Texts of the sort dialog.
export default {
  'zh-CN': {
    'sort.title': '排序个案',
    'sort.selectVar': '选择变量...',
    'sort.ascending': '升序',
    'sort.descending': '降序',
    'sort.removeKey': '删除排序键',
    'sort.addKey': '+ 添加排序键',
    'sort.apply': '排序',
    'sort.needKey': '请至少选择一个排序变量',
  },
  'en-US': {
    'sort.title': 'Sort Cases',
    'sort.selectVar': 'Select variable...',
    'sort.ascending': 'Ascending',
    'sort.descending': 'Descending',
    'sort.removeKey': 'Remove sort key',
    'sort.addKey': '+ Add sort key',
    'sort.apply': 'Sort',
    'sort.needKey': 'Select at least one sort variable',
  },
};
