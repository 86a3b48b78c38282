// The feedback form: a category, an optional contact and the message, sent with the
// anonymous device id. Its fields outlive the dialog for as long as the program runs.
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import { ModalFrame } from '../analysis/ModalFrame';
import { FEEDBACK_CATEGORIES, canSend, categoryLabelKey, submitFeedback, useFeedbackForm } from './feedback';

const INPUT = 'w-full rounded border border-slate-300 px-2 py-1 text-sm';

export function FeedbackDialog() {
  const t = useTranslate();
  const open = useAppStore((s) => s.helpDialog === 'feedback');
  const closeHelp = useAppStore((s) => s.closeHelp);
  const { category, contact, message, status, set } = useFeedbackForm();
  if (!open) return null;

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
          <button
            type="button"
            data-testid="feedback-send"
            className="rounded bg-blue-600 px-3 py-1 text-white hover:bg-blue-700 disabled:opacity-50"
            disabled={sending || !canSend(message)}
            onClick={() => void submitFeedback()}
          >
            {t(sending ? 'feedback.sending' : 'feedback.send')}
          </button>
        </div>
      </div>
    );

  return (
    <ModalFrame title={t('feedback.title')} onClose={closeHelp} panelClassName="max-h-[85vh] w-[560px] max-w-[94vw]">
      {body}
    </ModalFrame>
  );
}
