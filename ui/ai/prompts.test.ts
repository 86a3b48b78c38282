import { describe, expect, it } from 'vitest';
import { buildDiagnosticPrompt, buildPolishPrompt, buildQaSystemMessage, buildScenarioSearchPrompt, POLISH_SYSTEM_PROMPT, QA_SYSTEM_PROMPT } from './prompts';

const interpretation = (cautions: string[]) => ({ conclusions: ['差异显著', '效应量大'], paperText: 't(58) = 4.12, p < .001。', cautions });

describe('prompt builders', () => {
  it.each([
    [[], ['- 无']],
    [['样本偏小', '方差不齐'], ['- 样本偏小', '- 方差不齐']],
  ])('polishing with cautions %j', (cautions, cautionLines) => {
    expect(buildPolishPrompt(interpretation(cautions), '独立样本 t 检验').split('\n')).toEqual([
      '分析类型：独立样本 t 检验',
      '',
      '自动生成的论文表述草稿：',
      't(58) = 4.12, p < .001。',
      '',
      '自动生成的结论要点（仅作事实依据，不要逐条复述）：',
      '- 差异显著',
      '- 效应量大',
      '',
      '注意事项（如有必要可在段落中提醒，但不要单独列出）：',
      ...cautionLines,
      '',
      '请输出润色后的单段论文表述。',
    ]);
  });

  it('gives the chat the rules, an empty line and the context without cautions', () => {
    const message = buildQaSystemMessage('相关分析', interpretation(['不发送']));
    expect(message).toBe(`${QA_SYSTEM_PROMPT}\n\n当前分析：相关分析\n统计结论：\n- 差异显著\n- 效应量大\n\n论文表述：t(58) = 4.12, p < .001。`);
    expect(message).not.toContain('不发送');
    expect(POLISH_SYSTEM_PROMPT.split('\n')).toHaveLength(7);
    expect(QA_SYSTEM_PROMPT.split('\n')).toHaveLength(6);
  });

  it('lists the scenarios in the order given', () => {
    expect(buildScenarioSearchPrompt('前后', [{ id: 'S4', title: '前后测' }, { id: 'S1', title: '描述' }])).toBe(
      '搜索词：前后\n可选场景：\nS4: 前后测\nS1: 描述\n只根据搜索词从可选场景中推荐一个最匹配项；没有把握时回答 unknown。',
    );
  });

  it.each<[Record<string, unknown>, string[]]>([
    [{ variable: 'income', p: 0.03, items: ['a'], kmo: 0.71 }, ['p: 0.03', 'kmo: 0.71']],
    [{ vif: '12.0', minExpected: 3, other: 1 }, ['vif: 12.0', 'minExpected: 3']],
    [{ variable: 'x', p: null }, ['无']],
    [{}, ['无']],
  ])('sends only the four figures of %j', (rationale, figureLines) => {
    const lines = buildDiagnosticPrompt('S9', 'efa-suitability', rationale).split('\n');
    expect(lines.slice(0, 3)).toEqual(['场景 ID：S9', '诊断 ID：efa-suitability', '可用汇总统计量：']);
    expect(lines.slice(3, -1)).toEqual(figureLines);
    expect(lines.at(-1)).toBe('请用简洁、谨慎的白话解释该诊断的一般含义，不要补充或猜测任何数据、变量名称、阈值之外的结论或因果关系。');
  });
});
