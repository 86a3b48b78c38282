// The self-contained HTML report of all stored results: inline styles, no scripts, no
// pictures. Every text placed in it passes through escapeHtml.
import type { ResultRecord } from '../workspace/types';
import { translateIn } from '../workspace/i18n';
import { localDateTime } from '../workspace/dateTime';
import { buildInterpretation } from '../output/interpretation';
import { scenarioViews } from '../output/scenarioViews';

export const DEFAULT_REPORT_TITLE = 'Nimbra 统计分析报告';

export function escapeHtml(text: unknown): string {
  return String(text ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

const STYLE = [
  'body{font-family:"Segoe UI","Microsoft YaHei",sans-serif;margin:32px auto;max-width:980px;color:#1f2937}',
  'h1{font-size:22px;border-bottom:2px solid #2563eb;padding-bottom:8px}',
  'h2{font-size:16px;margin-top:32px;color:#1d4ed8}',
  '.scenario-heading{margin-top:26px;padding:8px 10px;background:#eff6ff;color:#1e40af}',
  '.step-number{color:#64748b;font-size:11px;font-weight:400}',
  'h3{font-size:13px;margin:12px 0 6px}',
  'h4{font-size:12px;margin:8px 0 4px;color:#374151}',
  '.meta{font-size:11px;color:#6b7280;margin-bottom:8px}',
  'table{border-collapse:collapse;width:100%;margin-bottom:10px;font-size:12px}',
  'th,td{border:1px solid #d1d5db;padding:4px 8px;text-align:right}',
  'th:first-child,td:first-child{text-align:left}',
  'th{background:#f3f4f6}',
  '.footnote{font-size:11px;color:#6b7280;margin-top:-6px;margin-bottom:8px}',
  '.warning{background:#fef3c7;color:#92400e;padding:4px 8px;font-size:12px;margin-bottom:6px}',
  '.caution{background:#fef3c7;color:#92400e;padding:4px 8px;font-size:12px;margin-top:4px}',
  '.interpretation,.paper{background:#f9fafb;padding:10px 14px;margin-top:10px;font-size:12px}',
  '.interpretation ul{padding-left:18px;margin:4px 0}',
  '.paper p{margin:4px 0;line-height:1.7}',
].join('\n');

export interface ReportOptions {
  title?: string;
  locale?: string;
}

function cellText(cell: unknown): string {
  return cell === null || cell === undefined ? '' : String(cell);
}

function tableBlock(table: ResultRecord['result']['tables'][number]): string {
  const head = table.columns.map((c) => `<th>${escapeHtml(c.label)}</th>`).join('');
  const body = table.rows
    .map((row) => `<tr>${row.map((cell) => `<td>${escapeHtml(cellText(cell))}</td>`).join('')}</tr>`)
    .join('');
  const notes = (table.footnotes ?? [])
    .filter((note) => note)
    .map((note) => `<div class="footnote">${escapeHtml(note)}</div>`)
    .join('');
  return `<div class="table-block"><h4>${escapeHtml(table.title)}</h4><table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>${notes}</div>`;
}

function interpretationBlocks(record: ResultRecord, lang: string): string {
  let interpretation;
  try {
    interpretation = buildInterpretation(record.result);
  } catch {
    return '';
  }
  let html = '';
  if (interpretation.conclusions.length > 0) {
    const items = interpretation.conclusions.map((c) => `<li>${escapeHtml(c)}</li>`).join('');
    const cautions = interpretation.cautions.map((c) => `<div class="caution">${escapeHtml(c)}</div>`).join('');
    html += `<div class="interpretation"><h3>${escapeHtml(translateIn(lang, 'results.interpretation'))}</h3><ul>${items}</ul>${cautions}</div>`;
  }
  if (interpretation.paperText) {
    html += `<div class="paper"><h3>${escapeHtml(translateIn(lang, 'results.paperText'))}</h3><p>${escapeHtml(interpretation.paperText)}</p></div>`;
  }
  return html;
}

function section(record: ResultRecord, lang: string, firstOfRun: boolean): string {
  let html = '<section>';
  if (record.scenarioRunId && record.scenarioId && firstOfRun) {
    const titleKey = scenarioViews().scenarioTitleKey(record.scenarioId);
    const title = titleKey ? translateIn(lang, titleKey) : record.scenarioId;
    html += `<h3 class="scenario-heading">${escapeHtml(translateIn(lang, 'scenario.results.groupHeading', { title }))}</h3>`;
  }
  const step =
    record.scenarioRunId && record.scenarioId && typeof record.scenarioStepOrder === 'number'
      ? `<span class="step-number">${escapeHtml(translateIn(lang, 'scenario.results.stepNumber', { n: record.scenarioStepOrder + 1 }))}</span> · `
      : '';
  html += `<h2>${step}${escapeHtml(record.title)}</h2>`;
  html += `<div class="meta">${localDateTime(record.timestamp, lang)} · N = ${String(record.result.n ?? '')}</div>`;
  for (const warning of record.result.warnings ?? []) html += `<div class="warning">${escapeHtml(warning)}</div>`;
  for (const table of record.result.tables ?? []) html += tableBlock(table);
  html += interpretationBlocks(record, lang);
  return html + '</section>';
}

export function buildHtmlReport(records: ResultRecord[], options: ReportOptions = {}): string {
  const title = options.title ?? DEFAULT_REPORT_TITLE;
  const langAttr = options.locale ?? 'zh-CN';
  const lang = options.locale === 'en-US' ? 'en-US' : 'zh-CN';
  const seenRuns = new Set<string>();
  const sections = records.map((record) => {
    const run = record.scenarioRunId;
    const first = run !== undefined && !seenRuns.has(run);
    if (run !== undefined) seenRuns.add(run);
    return section(record, lang, first);
  });
  const body = sections.length > 0 ? sections.join('\n') : '<p>（没有结果）</p>';
  return (
    `<!DOCTYPE html>\n<html lang="${escapeHtml(langAttr)}">\n<head>\n<meta charset="UTF-8">\n` +
    `<title>${escapeHtml(title)}</title>\n<style>\n${STYLE}\n</style>\n</head>\n<body>\n` +
    `<h1>${escapeHtml(title)}</h1>\n${body}\n</body>\n</html>\n`
  );
}

export const REPORT_FILE_NAME = 'report.html';

export function reportBlob(html: string): Blob {
  return new Blob([html], { type: 'text/html;charset=utf-8' });
}
