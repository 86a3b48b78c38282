// Getting started (three steps, the question-to-procedure guide, the data-security note) and
// About (version, slogan, description, disclaimer). Only its own buttons close it.
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import { ModalFrame } from '../widgets/ModalFrame';
import { openHelpOrTutorial, pageEnvironment } from '../host/page';
import { QUICK_GUIDE_ANALYSES } from './quickGuide';

const SECONDARY = 'rounded border border-slate-300 px-3 py-1 text-sm hover:bg-slate-50';
const PRIMARY = 'rounded bg-blue-600 px-3 py-1 text-sm text-white hover:bg-blue-700';

function HelpView() {
  const t = useTranslate();
  const hasData = useAppStore((s) => s.dataset !== null);
  const openAnalysis = useAppStore((s) => s.openAnalysis);
  const closeHelp = useAppStore((s) => s.closeHelp);

  function goAnalyze(id: string) {
    if (!hasData) {
      pageEnvironment.showMessage(t('alert.needData'));
      return;
    }
    openAnalysis(id);
    closeHelp();
  }

  return (
    <div className="space-y-4 text-sm text-slate-700">
      <section>
        <h3 className="mb-1 font-semibold text-slate-900">{t('help.steps')}</h3>
        <ol className="list-decimal space-y-1 pl-5">
          <li>{t('help.step1')}</li>
          <li>{t('help.step2')}</li>
          <li>{t('help.step3')}</li>
        </ol>
      </section>
      <section>
        <h3 className="mb-1 font-semibold text-slate-900">{t('help.guideTitle')}</h3>
        <table className="stat-table w-full" data-testid="help-guide">
          <thead>
            <tr>
              <th className="text-left">{t('help.colQuestion')}</th>
              <th className="text-left">{t('help.colMethod')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {QUICK_GUIDE_ANALYSES.map((id) => (
              <tr key={id}>
                <td className="cell-wrap">{t(`guide.${id}.q`)}</td>
                <td className="cell-wrap">{t(`analysis.${id}.name`)}</td>
                <td className="text-right">
                  <button
                    type="button"
                    data-guide={id}
                    className="rounded border border-blue-300 px-2 py-0.5 text-xs text-blue-700 hover:bg-blue-50"
                    onClick={() => goAnalyze(id)}
                  >
                    {t('help.goAnalyze')}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <section className="rounded bg-slate-100 p-3">
        <h3 className="mb-1 font-semibold text-slate-900">{t('help.securityTitle')}</h3>
        <p>{t('help.security')}</p>
      </section>
    </div>
  );
}

function AboutView() {
  const t = useTranslate();
  return (
    <div className="space-y-3 text-sm text-slate-700">
      <div>
        <b>
          Nimbra {t('app.nameZh')}
        </b>{' '}
        <span className="text-slate-500">{t('about.version')}</span>
      </div>
      <div className="text-slate-500">{t('app.slogan')}</div>
      <p>{t('about.desc')}</p>
      <section className="rounded border border-amber-300 bg-amber-50 p-3 text-amber-900">
        <h3 className="mb-1 font-semibold">{t('about.disclaimerTitle')}</h3>
        <ul className="list-disc space-y-1 pl-5">
          <li>{t('about.d1')}</li>
          <li>{t('about.d2')}</li>
          <li>{t('about.d3')}</li>
          <li>{t('about.d4')}</li>
        </ul>
      </section>
      <p className="text-xs text-slate-400">{t('about.trademark')}</p>
    </div>
  );
}

export function HelpAboutDialog() {
  const t = useTranslate();
  const which = useAppStore((s) => s.helpDialog);
  const closeHelp = useAppStore((s) => s.closeHelp);
  if (which !== 'help' && which !== 'about') return null;

  const footer =
    which === 'help' ? (
      <div className="flex items-center justify-between">
        <button
          type="button"
          className={SECONDARY}
          onClick={() => {
            closeHelp();
            openHelpOrTutorial();
          }}
        >
          {t('help.openTutorial')}
        </button>
        <button type="button" className={SECONDARY} onClick={closeHelp}>
          {t('dialog.close')}
        </button>
      </div>
    ) : (
      <div className="flex justify-end">
        <button type="button" className={PRIMARY} onClick={closeHelp}>
          {t('about.ok')}
        </button>
      </div>
    );

  return (
    <ModalFrame
      title={t(which === 'help' ? 'help.title' : 'about.title')}
      onClose={closeHelp}
      footer={footer}
      panelClassName="max-h-[85vh] w-[720px]"
    >
      {which === 'help' ? <HelpView /> : <AboutView />}
    </ModalFrame>
  );
}
