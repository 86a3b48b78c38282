// The feedback form: a category, an optional contact and the message, sent with the
// anonymous device id. Its fields outlive the dialog for as long as the program runs.
// A build that names no feedback service sends nothing: the form offers to copy the message.
import { useEffect, useRef, useState } from 'react';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import { ModalFrame } from '../widgets/ModalFrame';
import { COPIED_FLAG_MS, copyText } from '../widgets/clipboard';
import { FEEDBACK_CATEGORIES, canSend, categoryLabelKey, feedbackCopyText, submitFeedback, useFeedbackForm } from './feedback';
import { FEEDBACK_URL } from './feedbackConfig';

const INPUT = 'w-full rounded border border-slate-300 px-2 py-1 text-sm';

export function FeedbackDialog({ serviceUrl = FEEDBACK_URL }: { serviceUrl?: string } = {}) {
  const t = useTranslate();
  const open = useAppStore((s) => s.helpDialog === 'feedback');
  const closeHelp = useAppStore((s) => s.closeHelp);
  const { category, contact, message, status, set } = useFeedbackForm();
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
  }, []);
  if (!open) return null;

  const hasService = serviceUrl.trim() !== '';
  async function copyMessage() {
    if (await copyText(feedbackCopyText(category, contact, message), t('feedback.copyPrompt'))) {
      setCopied(true);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_FLAG_MS);
    }
  }

  const sending = status.kind === 'sending';
  const body =
    status.kind === 'ok' ? (
      <div className="py-6 text-center">
        <p className="text-green-700">{status.message}</p>
        <button type="button" className="mt-4 rounded bg-blue-600 px-4 py-1 text-sm text-white hover:bg-blue-700" onClick={closeHelp}>
          {t('settings.done')}
        </button>
      </div>
    ) : (
      <div className="space-y-3 text-sm">
        <p className="text-xs text-slate-500">{t('feedback.desc')}</p>
        {!hasService && (
          <p data-testid="feedback-not-set-up" className="rounded border border-amber-300 bg-amber-50 px-3 py-2 text-xs text-amber-900">
            {t('feedback.notSetUp')}
          </p>
        )}
        <label className="flex items-center gap-2">
          <span className="w-28 shrink-0">{t('feedback.category')}</span>
          <select className={`nimbra-select ${INPUT}`} value={category} onChange={(e) => set({ category: e.target.value })}>
            {FEEDBACK_CATEGORIES.map((id) => (
              <option key={id} value={id}>
                {t(categoryLabelKey(id))}
              </option>
            ))}
          </select>
        </label>
        <label className="flex items-center gap-2">
          <span className="w-28 shrink-0">{t('feedback.contact')}</span>
          <input className={INPUT} value={contact} placeholder={t('feedback.contactPh')} onChange={(e) => set({ contact: e.target.value })} />
        </label>
        <label className="block">
          <span className="mb-1 block">{t('feedback.message')}</span>
          <textarea
            className={INPUT}
            rows={5}
            value={message}
            placeholder={t('feedback.messagePh')}
            onChange={(e) => set({ message: e.target.value })}
          />
        </label>
        {status.kind === 'fail' && (
          <p role="alert" className="text-red-600">
            {status.message}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded border border-slate-300 px-3 py-1 hover:bg-slate-50" onClick={closeHelp}>
            {t('dialog.close')}
          </button>
          {hasService ? (
            <button
              type="button"
              data-testid="feedback-send"
              className="rounded bg-blue-600 px-3 py-1 text-white hover:bg-blue-700 disabled:opacity-50"
              disabled={sending || !canSend(message)}
              onClick={() => void submitFeedback({ baseUrl: serviceUrl })}
            >
              {t(sending ? 'feedback.sending' : 'feedback.send')}
            </button>
          ) : (
            <button
              type="button"
              data-testid="feedback-copy"
              className="rounded bg-blue-600 px-3 py-1 text-white hover:bg-blue-700 disabled:opacity-50"
              disabled={message.trim() === ''}
              onClick={() => void copyMessage()}
            >
              {t(copied ? 'feedback.copied' : 'feedback.copy')}
            </button>
          )}
        </div>
      </div>
    );

  return (
    <ModalFrame title={t('feedback.title')} onClose={closeHelp} panelClassName="max-h-[85vh] w-[560px] max-w-[94vw]">
      {body}
    </ModalFrame>
  );
}
