// What the program says to the AI service: the fixed system prompts and the builders that
// turn a result's interpretation, a scenario search or a diagnostic into a user message.
// Only statistical summaries and the user's own words go in, never data rows.
import type { Interpretation } from '../workspace/types';

export const POLISH_SYSTEM_PROMPT = [
  '你是一位学术论文写作助手，服务于心理学、教育学等社科领域的量化研究。',
  '你的任务：把统计分析结果的“论文表述”润色为符合学术规范的中文段落。',
  '硬性要求：',
  '1. 只允许使用用户提供的统计量，严禁编造或修改任何数字；',
  "2. 保留 APA 格式的统计符号（如 t(58) = 4.12, p < .001, Cohen's d = 1.06）；",
  '3. 输出一段完整、连贯的中文段落，不要分点，不要添加无关内容；',
  '4. 不要输出任何解释、前言或后缀。',
].join('\n');

export const QA_SYSTEM_PROMPT = [
  '你是一位统计学方法顾问，帮助用户理解刚刚完成的统计分析结果。',
  '规则：',
  '1. 回答必须基于用户提供的统计摘要，不得编造数据或统计量；',
  '2. 如果问题超出提供的数据范围，明确说明“根据当前分析结果无法判断”；',
  '3. 使用中文回答，语言专业、简洁，必要时给出论文写作建议；',
  '4. 不提供医学、法律等专业领域的最终决策建议。',
].join('\n');

/** The only figures of a diagnostic that may be sent. */
export const DIAGNOSTIC_STAT_KEYS: ReadonlySet<string> = new Set(['p', 'kmo', 'vif', 'minExpected']);

const bullets = (items: readonly string[]) => items.map((item) => `- ${item}`);

export function buildPolishPrompt(interpretation: Interpretation, title: string): string {
  const { conclusions, paperText, cautions } = interpretation;
  return [
    `分析类型：${title}`,
    '',
    '自动生成的论文表述草稿：',
    paperText,
    '',
    '自动生成的结论要点（仅作事实依据，不要逐条复述）：',
    ...bullets(conclusions),
    '',
    '注意事项（如有必要可在段落中提醒，但不要单独列出）：',
    ...(cautions.length > 0 ? bullets(cautions) : ['- 无']),
    '',
    '请输出润色后的单段论文表述。',
  ].join('\n');
}

export function buildQaContext(title: string, interpretation: Interpretation): string {
  return [`当前分析：${title}`, '统计结论：', ...bullets(interpretation.conclusions), '', `论文表述：${interpretation.paperText}`].join('\n');
}

/** The chat's system message: the advisor's rules, an empty line, the result context. */
export function buildQaSystemMessage(title: string, interpretation: Interpretation): string {
  return `${QA_SYSTEM_PROMPT}\n\n${buildQaContext(title, interpretation)}`;
}

export function buildScenarioSearchPrompt(query: string, scenarios: readonly { id: string; title: string }[]): string {
  return [
    `搜索词：${query}`,
    '可选场景：',
    ...scenarios.map((s) => `${s.id}: ${s.title}`),
    '只根据搜索词从可选场景中推荐一个最匹配项；没有把握时回答 unknown。',
  ].join('\n');
}

export function buildDiagnosticPrompt(scenarioId: string, diagnosticId: string, rationale: Readonly<Record<string, unknown>>): string {
  const figures = Object.entries(rationale)
    .filter(([name, value]) => DIAGNOSTIC_STAT_KEYS.has(name) && (typeof value === 'string' || typeof value === 'number'))
    .map(([name, value]) => `${name}: ${String(value)}`);
  return [
    `场景 ID：${scenarioId}`,
    `诊断 ID：${diagnosticId}`,
    '可用汇总统计量：',
    ...(figures.length > 0 ? figures : ['无']),
    '请用简洁、谨慎的白话解释该诊断的一般含义，不要补充或猜测任何数据、变量名称、阈值之外的结论或因果关系。',
  ].join('\n');
}
