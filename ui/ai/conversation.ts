// The follow-up chat's conversation as plain lists: a streamed piece joins the answer being
// written, and a retry drops whatever followed the last question.
import type { ChatMessage } from './client';

export type ChatTurn = ChatMessage & { role: 'user' | 'assistant'; /** An answer cut at the client's limit. */ cut?: boolean };

/** Appends a piece to the last message when it is an answer, else starts a new answer. */
export function appendPiece(conversation: readonly ChatTurn[], piece: string): ChatTurn[] {
  const last = conversation[conversation.length - 1];
  if (last?.role === 'assistant') return [...conversation.slice(0, -1), { ...last, content: last.content + piece }];
  return [...conversation, { role: 'assistant', content: piece }];
}

/** The answer being written was cut at the client's limit. */
export function markCut(conversation: readonly ChatTurn[]): ChatTurn[] {
  const last = conversation[conversation.length - 1];
  return last?.role === 'assistant' ? [...conversation.slice(0, -1), { ...last, cut: true }] : [...conversation];
}

/** The conversation up to and including its last question, or null when it has none. */
export function conversationForRetry(conversation: readonly ChatTurn[]): ChatTurn[] | null {
  for (let i = conversation.length - 1; i >= 0; i--) {
    if (conversation[i].role === 'user') return conversation.slice(0, i + 1);
  }
  return null;
}
