import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { Button, Dialog, Field, Segmented, Switch } from '../../src/ui/controls';
import { ErrorBoundary } from '../../src/app/ErrorBoundary';

describe('shared controls', () => {
  it('builds button classes from kind and size', () => {
    render(
      <>
        <Button>默认</Button>
        <Button kind="danger" small block>删除</Button>
      </>,
    );
    expect(screen.getByText('默认').className).toBe('btn btn-secondary');
    expect(screen.getByText('删除').className).toBe('btn btn-danger btn-sm btn-block');
  });

  it('reports the opposite state from a switch and the value from a segmented choice', () => {
    const onSwitch = vi.fn();
    const onPick = vi.fn();
    render(
      <>
        <Switch checked label="声音" onChange={onSwitch} />
        <Segmented label="主题" value="day" options={[{ value: 'day', label: '白天' }, { value: 'night', label: '夜晚' }]} onChange={onPick} />
      </>,
    );
    const sw = screen.getByRole('switch', { name: '声音' });
    expect(sw.className).toBe('toggle on');
    expect(sw.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(sw);
    expect(onSwitch).toHaveBeenCalledWith(false);
    expect(screen.getByRole('button', { name: '白天' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: '夜晚' }));
    expect(onPick).toHaveBeenCalledWith('night');
  });

  it('shows a field helper only without an error', () => {
    const { rerender } = render(<Field label="杯量" helper="毫升"><input /></Field>);
    expect(screen.getByText('毫升')).toBeTruthy();
    rerender(<Field label="杯量" helper="毫升" error="杯量需在 50–2000 毫升之间"><input /></Field>);
    expect(screen.queryByText('毫升')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('杯量需在 50–2000 毫升之间');
  });

  it('focuses its first input, keeps Tab inside, closes on Escape first and gives focus back', () => {
    const outerEscape = vi.fn();
    window.addEventListener('keydown', (e) => e.key === 'Escape' && outerEscape());
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>打开</button>
          {open && (
            <Dialog title="叫它的名字" onClose={() => setOpen(false)} primary={{ label: '就叫这个啦', onClick: () => undefined }} secondary={{ label: '先不改', onClick: () => setOpen(false) }}>
              <input aria-label="名字" />
            </Dialog>
          )}
        </>
      );
    }
    render(<Host />);
    const opener = screen.getByText('打开');
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText('名字'));
    expect(screen.getByRole('dialog', { name: '叫它的名字' })).toBeTruthy();
    screen.getByText('先不改').focus();
    fireEvent.keyDown(window, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭' }));
    fireEvent.keyDown(window, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText('先不改'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(outerEscape).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(opener);
  });
});

describe('error boundary', () => {
  it('replaces a broken page with the reload screen and logs the failure', () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Broken(): never {
      throw new Error('snapshot 未就绪');
    }
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText('界面出了点问题')).toBeTruthy();
    expect(screen.getByText('snapshot 未就绪')).toBeTruthy();
    expect(screen.getByRole('button', { name: '重新加载' })).toBeTruthy();
    expect(err.mock.calls.some((c) => c[0] === 'tide: 渲染出错')).toBe(true);
    err.mockRestore();
  });
});
