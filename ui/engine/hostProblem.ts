// The sentence for a failure of the host's own part of an engine request, in the
// interface's language; the host's Chinese text stays for keys this page does not know.
import { translate } from '../workspace/i18n';
import type { HostProblem } from '../workspace/types';

export function hostProblemText(problem: HostProblem, fallback = ''): string {
  const key = `engine.host.${problem.key}`;
  const params: Record<string, string> = {};
  for (const name of ['code', 'signal', 'limit', 'library', 'status'] as const) {
    const value = problem[name];
    if (typeof value === 'string') params[name] = value;
  }
  // Debian names a Python library's package after it.
  if (params.library !== undefined) params.package = `python3-${params.library.toLowerCase()}`;
  const text = translate(key, params);
  return text === key ? fallback || text : text;
}
