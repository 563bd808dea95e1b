import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { BUSY_SHOW_MS, useBusy } from '../../src/lib/useBusy';

describe('useBusy', () => {
  afterEach(() => vi.useRealTimers());

  it('refuses a second command at once but shows busy only for a slow one', () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useBusy());
    let first = false;
    act(() => {
      first = result.current.begin();
    });
    expect(first).toBe(true);
    expect(result.current.begin()).toBe(false);
    expect(result.current.busyRef.current).toBe(true);
    expect(result.current.busy).toBe(false);
    act(() => vi.advanceTimersByTime(BUSY_SHOW_MS));
    expect(result.current.busy).toBe(true);
    act(() => result.current.end());
    expect(result.current.busy).toBe(false);
    expect(result.current.busyRef.current).toBe(false);
  });

  it('never shows busy for a command that answered in time, even after it', () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useBusy());
    act(() => {
      result.current.begin();
    });
    act(() => result.current.end());
    act(() => vi.advanceTimersByTime(BUSY_SHOW_MS * 2));
    expect(result.current.busy).toBe(false);
    // The next command starts its own wait.
    act(() => {
      expect(result.current.begin()).toBe(true);
    });
    act(() => vi.advanceTimersByTime(BUSY_SHOW_MS - 1));
    expect(result.current.busy).toBe(false);
  });
});
