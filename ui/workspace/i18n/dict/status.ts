// The status bar's data-set line and badges.
export default {
  'zh-CN': {
    'status.dataset': '数据：{name} — {rows} 行 × {cols} 列',
    'status.noData': '未打开数据',
    'status.filtered': '已筛选：{n} / {total} 行',
    'status.split': '拆分：{name}',
    'status.weighted': '加权：{name}',
    'status.local': '本地计算 · 数据不出设备',
  },
  'en-US': {
    'status.dataset': 'Data: {name} — {rows} rows × {cols} columns',
    'status.noData': 'No data loaded',
    'status.filtered': 'Filtered: {n} / {total} rows',
    'status.split': 'Split: {name}',
    'status.weighted': 'Weighted: {name}',
    'status.local': 'Local computation · Data stays on device',
  },
};
