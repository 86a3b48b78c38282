// The manual in a full-window layer above the dialogs; made anew on every opening so the
// page starts fresh.
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import { MANUAL_PAGE, pageEnvironment, type ShellEnvironment } from '../host/page';

export function TutorialView({ env = pageEnvironment }: { env?: ShellEnvironment } = {}) {
  const t = useTranslate();
  const open = useAppStore((s) => s.tutorialOpen);
  const closeTutorial = useAppStore((s) => s.closeTutorial);
  if (!open) return null;
  // The desktop window opens no second browsing context, so the button is offered only in a browser tab.
  const canOpenDetached = !env.hasHostBridge();
  return (
    <div className="fixed inset-0 z-[1100] flex flex-col bg-black/40" data-testid="tutorial-view">
      <div className="flex items-center justify-between bg-white px-4 py-2 shadow">
        <h2 className="text-sm font-semibold">{t('menu.help.tutorial')}</h2>
        <div className="flex items-center gap-3">
          {canOpenDetached && (
            <button type="button" className="text-sm text-blue-600 hover:underline" onClick={() => env.openDetached(MANUAL_PAGE)}>
              {t('tutorial.openExternal')}
            </button>
          )}
          <button type="button" aria-label={t('dialog.close')} className="rounded px-2 text-gray-500 hover:bg-gray-100" onClick={closeTutorial}>
            ✕
          </button>
        </div>
      </div>
      <iframe title={t('menu.help.tutorial')} src={MANUAL_PAGE} className="min-h-0 w-full flex-1 border-0 bg-white" />
    </div>
  );
}
