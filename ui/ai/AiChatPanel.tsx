// The follow-up chat about one result. Each request sends the advisor's rules with the
// result's summary and the whole conversation; the answer grows on screen as it streams.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { Check, Loader2 } from 'lucide-react';
import { COPIED_FLAG_MS, copyText } from '../widgets/clipboard';
import { useTranslate } from '../workspace/i18n';
import type { Interpretation } from '../workspace/types';
import { callAi, MAX_ANSWER_CHARS, type CallAi } from './client';
import { appendPiece, conversationForRetry, markCut, type ChatTurn } from './conversation';
import { batchPieces } from './pieces';
import { MarkdownMessage } from './MarkdownMessage';
import { useMounted } from '../widgets/useMounted';
import { buildQaSystemMessage } from './prompts';
import { messageOf } from '../workspace/errors';

export interface AiChatPanelProps {
  title: string;
  interpretation: Interpretation;
  onClose: () => void;
  call?: CallAi;
}

export function AiChatPanel({ title, interpretation, onClose, call = callAi }: AiChatPanelProps) {
  const t = useTranslate();
  const [conversation, setConversation] = useState<ChatTurn[]>([]);
  const [input, setInput] = useState('');
  const [receiving, setReceiving] = useState(false);
  const [error, setError] = useState('');
  const [copiedIndex, setCopiedIndex] = useState<number | null>(null);
  const controller = useRef<AbortController | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const log = useRef<HTMLDivElement | null>(null);
  const inputRef = useRef<HTMLTextAreaElement | null>(null);
  const open = useMounted();

  useEffect(() => {
    inputRef.current?.focus();
    return () => {
      controller.current?.abort();
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    };
  }, []);

  useEffect(() => {
    const element = log.current;
    if (element && typeof element.scrollTo === 'function') element.scrollTo({ top: element.scrollHeight, behavior: 'smooth' });
  }, [conversation, receiving]);

  async function exchange(history: ChatTurn[]) {
    const running = new AbortController();
    controller.current = running;
    setReceiving(true);
    setError('');
    setConversation(history);
    const pieces = batchPieces((text) => {
      if (open.current) setConversation((current) => appendPiece(current, text));
    });
    try {
      await call([{ role: 'system', content: buildQaSystemMessage(title, interpretation) }, ...history], {
        signal: running.signal,
        task: 'chat',
        onChunk: (piece) => pieces.push(piece),
        onCut: () => {
          pieces.flush();
          if (open.current) setConversation(markCut);
        },
      });
    } catch (failure) {
      if (open.current) setError(messageOf(failure));
    } finally {
      pieces.flush();
      if (open.current && controller.current === running) {
        controller.current = null;
        setReceiving(false);
      }
    }
  }

  function send() {
    const text = input.trim();
    if (text === '' || receiving) return;
    setInput('');
    void exchange([...conversation, { role: 'user', content: text }]);
  }

  function retry() {
    if (receiving) return;
    const history = conversationForRetry(conversation);
    if (history) void exchange(history);
  }

  function close() {
    controller.current?.abort();
    onClose();
  }

  function onInputKey(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
    }
  }

  function onBackdrop(event: MouseEvent<HTMLDivElement>) {
    if (event.target === event.currentTarget && !receiving) close();
  }

  async function copy(index: number, text: string) {
    if (await copyText(text, t('ai.copyPrompt'))) {
      setCopiedIndex(index);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopiedIndex(null), COPIED_FLAG_MS);
    }
  }

  const waiting = receiving && conversation[conversation.length - 1]?.role !== 'assistant';
  const heading = t('ai.title', { title });

  return (
    <div className="fixed inset-0 z-[1100] flex items-center justify-center bg-black/40 backdrop-blur-sm" onMouseDown={onBackdrop} data-testid="ai-chat">
      <div role="dialog" aria-modal="true" aria-label={heading} className="flex h-[min(760px,94vh)] w-[min(820px,96vw)] flex-col overflow-hidden rounded-xl bg-slate-50 shadow-2xl">
        <header className="flex items-start gap-3 border-b border-slate-200 bg-white px-4 py-3">
          <div className="min-w-0 flex-1">
            <h2 className="truncate text-[14px] font-semibold text-slate-900">{heading}</h2>
            <div className="text-[11px] text-slate-500">{t('ai.contextReady')}</div>
          </div>
          <button type="button" aria-label={t('dialog.close')} data-action="close-chat" className="rounded px-2 text-slate-500 hover:bg-slate-100" onClick={close}>
            ✕
          </button>
        </header>

        <div ref={log} aria-live="polite" className="min-h-0 flex-1 space-y-3 overflow-auto px-4 py-3" data-testid="ai-chat-log">
          {conversation.length === 0 && (
            <div className="rounded border border-blue-200 bg-blue-50 px-3 py-2 text-[13px] text-blue-900" data-testid="ai-chat-intro">
              {t('ai.intro')}
            </div>
          )}
          {conversation.map((message, index) =>
            message.role === 'user' ? (
              <div key={index} className="flex justify-end">
                <div className="max-w-[80%] whitespace-pre-wrap rounded-lg bg-blue-600 px-3 py-2 text-[13px] text-white" data-role="user">
                  {message.content}
                </div>
              </div>
            ) : (
              <div key={index} className="max-w-[90%] rounded-lg border border-slate-200 bg-white px-3 py-2 shadow-sm" data-role="assistant">
                {message.content === '' ? (
                  <Loader2 size={14} className="animate-spin text-slate-400" />
                ) : (
                  <>
                    <MarkdownMessage text={message.content} />
                    {message.cut && (
                      <div className="mt-1 text-[11px] text-amber-700" data-testid="ai-answer-cut">
                        {t('ai.answerCut', { max: MAX_ANSWER_CHARS.toLocaleString('en-US') })}
                      </div>
                    )}
                    <button type="button" className="mt-1 flex items-center gap-1 text-[11px] text-blue-600 hover:underline" onClick={() => void copy(index, message.content)}>
                      {copiedIndex === index && <Check size={12} />}
                      {copiedIndex === index ? t('ai.copied') : t('ai.copy')}
                    </button>
                  </>
                )}
              </div>
            ),
          )}
          {waiting && (
            <div className="flex items-center gap-2 text-[12px] text-slate-500" data-testid="ai-chat-thinking">
              <Loader2 size={14} className="animate-spin" />
              {t('ai.thinking')}
            </div>
          )}
          {error !== '' && (
            <div role="alert" className="rounded border border-red-300 bg-red-50 px-3 py-2 text-[13px] text-red-700" data-testid="ai-chat-error">
              {error}{' '}
              <button type="button" className="ml-1 underline" onClick={retry}>
                {t('ai.retry')}
              </button>
            </div>
          )}
        </div>

        <footer className="border-t border-slate-200 bg-white px-4 py-3">
          <div className="flex items-end gap-2">
            <textarea
              ref={inputRef}
              rows={2}
              aria-label={t('ai.placeholder')}
              placeholder={t('ai.placeholder')}
              className="min-h-[44px] flex-1 resize-none rounded border border-slate-300 px-2 py-1.5 text-[13px] outline-none focus:border-blue-500"
              value={input}
              onChange={(e) => setInput(e.target.value)}
              onKeyDown={onInputKey}
            />
            {receiving ? (
              <button type="button" data-action="stop" className="rounded bg-slate-600 px-4 py-2 text-[13px] text-white hover:bg-slate-700" onClick={() => controller.current?.abort()}>
                {t('ai.stop')}
              </button>
            ) : (
              <button type="button" data-action="send" className="rounded bg-blue-600 px-4 py-2 text-[13px] text-white hover:bg-blue-700 disabled:opacity-50" disabled={input.trim() === ''} onClick={send}>
                {t('ai.send')}
              </button>
            )}
          </div>
          <div className="mt-1.5 text-[11px] text-slate-400">{t('ai.disclaimer')}</div>
        </footer>
      </div>
    </div>
  );
}
