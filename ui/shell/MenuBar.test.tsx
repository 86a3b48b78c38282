import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { useSettingsStore } from '../workspace/settingsStore';
import { MenuBar } from './MenuBar';

function setup() {
  const onCommand = vi.fn();
  render(
    <div>
      <MenuBar onCommand={onCommand} />
      <div data-testid="work-area">work</div>
    </div>,
  );
  return { onCommand };
}

const menuButton = (name: string) => screen.getByRole('button', { name });
/** The label of the open menu's button, or null when none is open. */
const openMenu = () => screen.queryAllByRole('button', { expanded: true }).map((b) => b.textContent)[0] ?? null;
const items = () => screen.queryAllByRole('menuitem').map((i) => i.textContent);

beforeEach(() => {
  useAppStore.setState(createInitialAppFields());
  useSettingsStore.setState({ locale: 'zh-CN' });
});
afterEach(cleanup);

describe('MenuBar', () => {
  it('shows the product title with its tooltip, then the five menus, all closed', () => {
    setup();
    const title = screen.getByTitle('Nimbra 衡析 · AI 可核验统计分析平台 — 智验数据，理证结论');
    expect(title.textContent).toBe('Nimbra 衡析');
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['文件', '数据', '专家方法', '设置', '帮助']);
    expect([openMenu(), items()]).toEqual([null, []]);
  });

  it('opens on click, follows the pointer to another menu while open, and closes on a second click', () => {
    setup();
    fireEvent.mouseEnter(menuButton('数据'));
    expect(openMenu()).toBe(null); // hovering alone opens nothing
    fireEvent.click(menuButton('文件'));
    expect([openMenu(), items()[0]]).toEqual(['文件', '打开数据（.sav / .xlsx / .csv）...']);
    fireEvent.mouseEnter(menuButton('数据'));
    expect([openMenu(), items()[0]]).toEqual(['数据', '排序个案...']);
    fireEvent.click(menuButton('数据'));
    expect([openMenu(), items()]).toEqual([null, []]);
  });

  it('draws separators as rules between the items', () => {
    setup();
    fireEvent.click(menuButton('文件'));
    expect(screen.getAllByRole('separator')).toHaveLength(2);
    fireEvent.click(menuButton('专家方法'));
    expect(screen.getAllByRole('separator')).toHaveLength(6);
  });

  it('closes on a press outside the bar but not on one inside the open menu', () => {
    setup();
    fireEvent.click(menuButton('文件'));
    fireEvent.mouseDown(screen.getByRole('menu'));
    expect(openMenu()).toBe('文件');
    fireEvent.mouseDown(screen.getByTestId('work-area'));
    expect(openMenu()).toBe(null);
  });

  it.each([
    ['文件', '打开示例数据', 'file:sample'],
    ['数据', '取消筛选', 'data:filter-clear'],
    ['设置', '偏好设置...', 'app:settings'],
    ['帮助', '完整新手教程', 'app:tutorial'],
  ])('choosing %s › %s closes the menu and sends %s to the callback', (menu, item, command) => {
    const { onCommand } = setup();
    fireEvent.click(menuButton(menu));
    fireEvent.click(screen.getByRole('menuitem', { name: item }));
    expect([openMenu(), onCommand.mock.calls]).toEqual([null, [[command]]]);
    expect(useAppStore.getState().analysisDialog).toBe(null);
  });

  it('opens an analysis dialog through the store without the callback, even with no data set', () => {
    const { onCommand } = setup();
    fireEvent.click(menuButton('专家方法'));
    fireEvent.click(screen.getByRole('menuitem', { name: '频率' }));
    expect([useAppStore.getState().analysisDialog, onCommand.mock.calls, openMenu()]).toEqual([{ analysisId: 'frequencies' }, [], null]);
  });

  it('relabels itself when the language changes', () => {
    setup();
    fireEvent.click(menuButton('文件'));
    act(() => useSettingsStore.setState({ locale: 'en-US' }));
    expect(screen.getAllByRole('button', { expanded: false }).map((b) => b.textContent)).toEqual(['Data', 'Expert Methods', 'Settings', 'Help']);
    expect(items()[1]).toBe('Open Sample Data');
    expect(screen.getByTitle(/^Nimbra 衡析 · AI-Verifiable/).title).toBe(
      'Nimbra 衡析 · AI-Verifiable Statistical Analysis Platform — Verify the data, prove the conclusion.',
    );
  });
});

describe('MenuBar from the keyboard', () => {
  const focused = () => document.activeElement?.textContent ?? null;
  const key = (k: string) => fireEvent.keyDown(document.activeElement as Element, { key: k });

  it('opens with ArrowDown on its title, moves with the arrows, crosses menus and closes with Escape', () => {
    setup();
    menuButton('文件').focus();
    key('ArrowDown');
    expect(openMenu()).toBe('文件');
    const fileItems = items();
    expect(focused()).toBe(fileItems[0]);
    key('ArrowDown');
    expect(focused()).toBe(fileItems[1]);
    key('ArrowUp');
    key('ArrowUp');
    // Up from the first item wraps to the last.
    expect(focused()).toBe(fileItems.at(-1));
    key('ArrowRight');
    expect(openMenu()).toBe('数据');
    expect(focused()).toBe(items()[0]);
    key('ArrowLeft');
    key('ArrowLeft');
    expect(openMenu()).toBe('帮助');
    key('Escape');
    expect(openMenu()).toBeNull();
    expect(document.activeElement).toBe(menuButton('帮助'));
  });

  it('Enter on an item chooses it and leaves the focus on the menu title', () => {
    const { onCommand } = setup();
    menuButton('数据').focus();
    key('ArrowDown');
    const item = document.activeElement as HTMLButtonElement;
    // A button's Enter is its click.
    act(() => item.click());
    expect(onCommand).toHaveBeenCalledWith('data:sort');
    expect(openMenu()).toBeNull();
    expect(document.activeElement).toBe(menuButton('数据'));
  });
});
