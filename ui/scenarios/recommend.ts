// The AI recommendation of a scenario for a search that found none: only the query and the
// scenario titles are sent, and the reply counts only when it names a known scenario.
import type { ChatMessage } from '../ai/client';
import { buildScenarioSearchPrompt } from '../ai/prompts';
import { translate } from '../workspace/i18n';
import { getScenario, listScenarios } from './registry';

export interface ScenarioSuggestion {
  id: string;
  reason: string;
}

// S10 before S1, so that "S10" is read as ten; the boundaries keep "S11" from matching.
const SCENARIO_ID = /\bS(10|[1-9])\b/i;
const UNKNOWN = /\bunknown\b/i;

/** The scenario a reply recommends, or null when it names none or says it does not know. */
export function suggestionFromReply(reply: string): ScenarioSuggestion | null {
  const found = SCENARIO_ID.exec(reply);
  if (!found || UNKNOWN.test(reply)) return null;
  const id = `S${found[1]}`;
  return getScenario(id) ? { id, reason: reply.trim() } : null;
}

export function scenarioSearchMessages(query: string): ChatMessage[] {
  const scenarios = listScenarios().map((s) => ({ id: s.id, title: translate(s.titleKey) }));
  return [
    { role: 'system', content: translate('scenario.ai.searchSystem') },
    { role: 'user', content: buildScenarioSearchPrompt(query.trim(), scenarios) },
  ];
}
