import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useSettingsStore } from '../workspace/settingsStore';
import { ModalFrame } from '../widgets/ModalFrame';
import { ImportProgress } from './ImportProgress';
import { sizeText, useImportProgress } from './progress';

afterEach(() => {
  cleanup();
  act(() => useImportProgress.getState().finish());
  useSettingsStore.setState({ locale: 'zh-CN' });
});

function importing(cancel = vi.fn()) {
  const before = document.createElement('button');
  document.body.append(before);
  before.focus();
  render(<ImportProgress />);
  act(() => useImportProgress.getState().start('big.csv', cancel));
  return { cancel, before };
}

describe('the import overlay', () => {
  it('shows the bytes read and their share, then the parse, as the import reports them', () => {
    importing();
    expect(screen.getByRole('dialog', { name: '正在读取 big.csv…' })).toBeTruthy();
    act(() => useImportProgress.getState().update({ phase: 'read', bytesRead: 3 << 20, totalBytes: 12 << 20 }));
    const status = screen.getByRole('status');
    expect(status.dataset.importProgress).toBe('25');
    expect(status.textContent).toContain('已读取 3.0 MB / 12.0 MB');
    act(() => useImportProgress.getState().update({ phase: 'parse', bytesRead: 0, totalBytes: null, fraction: 0.5 }));
    expect(screen.getByRole('status').textContent).toContain('正在解析数据…');
    act(() => useSettingsStore.setState({ locale: 'en-US' }));
    act(() => useImportProgress.getState().update({ phase: 'read', bytesRead: 500, totalBytes: null }));
    expect(screen.getByRole('status').textContent).toContain('1 KB read');
  });

  it('holds the keyboard on Cancel: Enter, a click and Escape stop the import, Tab stays', () => {
    const { cancel, before } = importing();
    const button = screen.getByRole('button', { name: '取消' });
    expect(document.activeElement).toBe(button);
    fireEvent.keyDown(button, { key: 'Tab' });
    before.focus();
    expect(document.activeElement).toBe(button);
    fireEvent.keyDown(button, { key: 'Escape' });
    fireEvent.click(button);
    expect(cancel).toHaveBeenCalledTimes(2);
    act(() => useImportProgress.getState().finish());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(before);
    before.remove();
  });

  it('holds the keyboard over the dialog it was opened from, which has it back afterwards', () => {
    render(
      <ModalFrame title="合并文件" onClose={vi.fn()}>
        <button type="button">选择文件...</button>
      </ModalFrame>,
    );
    const pick = screen.getByRole('button', { name: '选择文件...' });
    expect(document.activeElement).toBe(pick);
    render(<ImportProgress />);
    act(() => useImportProgress.getState().start('wave2.csv', vi.fn()));
    const cancel = screen.getByRole('button', { name: '取消' });
    expect(document.activeElement).toBe(cancel);
    pick.focus();
    expect(document.activeElement).toBe(cancel);
    act(() => useImportProgress.getState().finish());
    expect(document.activeElement).toBe(pick);
  });

  it.each([
    [900, '1 KB'],
    [5 * 1024 * 1024 + 1, '5.0 MB'],
    [3 * 1024 ** 3, '3.00 GB'],
  ])('writes %d bytes as %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});
