// The row of menus at the top of the window, drawn from the menu table. An open menu
// takes the keyboard: arrows move through its items and across menus, Enter chooses,
// Escape closes it and gives the focus back to its title.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import type { CommandCallback } from '../workspace/types';
import { analysisIdOf, MENU_TABLE, type MenuItem } from './menu';

export interface MenuBarProps {
  onCommand: CommandCallback;
}

export function MenuBar({ onCommand }: MenuBarProps) {
  const t = useTranslate();
  const openAnalysis = useAppStore((s) => s.openAnalysis);
  const [openIndex, setOpenIndex] = useState<number | null>(null);
  const barRef = useRef<HTMLDivElement>(null);

  // A press anywhere outside the bar closes the open menu.
  useEffect(() => {
    if (openIndex === null) return;
    const onPress = (event: MouseEvent) => {
      if (!barRef.current?.contains(event.target as Node)) setOpenIndex(null);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [openIndex]);

  // The open menu's first item takes the focus, so the arrows work at once.
  useEffect(() => {
    if (openIndex === null) return;
    barRef.current?.querySelector<HTMLElement>('[role=menu] [role=menuitem]')?.focus();
  }, [openIndex]);

  const titleButton = (index: number) => barRef.current?.querySelectorAll<HTMLElement>('button[data-menu]')[index];

  const closeMenu = (index: number) => {
    // Focus goes back to the title first, so a dialog opened next returns it there.
    titleButton(index)?.focus();
    setOpenIndex(null);
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>, index: number) => {
    const items = [...event.currentTarget.querySelectorAll<HTMLElement>('[role=menuitem]')];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const moveTo = (i: number) => items[(i + items.length) % items.length]?.focus();
    const across = (step: number) => {
      const next = (index + step + MENU_TABLE.length) % MENU_TABLE.length;
      titleButton(next)?.focus();
      setOpenIndex(next);
    };
    switch (event.key) {
      case 'ArrowDown':
        moveTo(at + 1);
        break;
      case 'ArrowUp':
        moveTo(at < 0 ? items.length - 1 : at - 1);
        break;
      case 'Home':
        moveTo(0);
        break;
      case 'End':
        moveTo(items.length - 1);
        break;
      case 'ArrowRight':
        across(1);
        break;
      case 'ArrowLeft':
        across(-1);
        break;
      case 'Escape':
      case 'Tab':
        closeMenu(index);
        break;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  const onTitleKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setOpenIndex(index);
    } else if (event.key === 'Escape' && openIndex === index) {
      event.preventDefault();
      setOpenIndex(null);
    }
  };

  const choose = (item: MenuItem) => {
    if (openIndex !== null) titleButton(openIndex)?.focus();
    setOpenIndex(null);
    if (!item.command) return;
    const analysisId = analysisIdOf(item.command);
    if (analysisId !== null) openAnalysis(analysisId);
    else onCommand(item.command);
  };

  const title = `Nimbra ${t('app.nameZh')} · ${t('app.sub')} — ${t('app.slogan')}`;

  return (
    <div
      ref={barRef}
      role="menubar"
      className="flex shrink-0 select-none items-center gap-1 border-b border-slate-200 bg-slate-100 px-3 py-1 text-[13px]"
    >
      <span className="mr-3 font-semibold text-slate-800" title={title}>
        Nimbra <span className="font-normal text-slate-500">{t('app.nameZh')}</span>
      </span>
      {MENU_TABLE.map((menu, index) => {
        const open = openIndex === index;
        return (
          <div key={menu.labelKey} className="relative">
            <button
              type="button"
              data-menu={menu.labelKey}
              aria-haspopup="menu"
              aria-expanded={open}
              className={`rounded px-2.5 py-1 ${open ? 'bg-blue-100 text-blue-700' : 'text-slate-700 hover:bg-slate-200'}`}
              onClick={() => setOpenIndex(open ? null : index)}
              onKeyDown={(e) => onTitleKeyDown(e, index)}
              onMouseEnter={() => {
                if (openIndex !== null && !open) setOpenIndex(index);
              }}
            >
              {t(menu.labelKey)}
            </button>
            {open && (
              <div
                role="menu"
                onKeyDown={(e) => onMenuKeyDown(e, index)}
                className="absolute left-0 top-full z-[900] mt-0.5 max-h-[70vh] min-w-[240px] overflow-y-auto rounded border border-slate-200 bg-white py-1 shadow-lg"
              >
                {menu.items.map((item) =>
                  item.separator ? (
                    <hr key={item.id} role="separator" className="my-1 border-slate-200" />
                  ) : (
                    <button
                      key={item.id}
                      type="button"
                      role="menuitem"
                      data-menu-item={item.id}
                      className="block w-full whitespace-nowrap px-3 py-1.5 text-left text-slate-800 hover:bg-blue-50"
                      onClick={() => choose(item)}
                    >
                      {t(item.labelKey)}
                    </button>
                  ),
                )}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
