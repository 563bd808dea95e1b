import { readStorage, STORAGE_KEYS } from '../lib/storage';

export type TimeOfDay = 'day' | 'dusk' | 'night';

const VALUES: readonly string[] = ['day', 'dusk', 'night'];

export function clockTimeOfDay(ms: number): TimeOfDay {
  const d = new Date(ms);
  const m = d.getHours() * 60 + d.getMinutes();
  if (m >= 1110 && m < 1200) return 'dusk';
  if (m >= 1200 || m < 360) return 'night';
  return 'day';
}

/** The look for a moment: a URL override, then a stored override, then the theme, then the clock. */
export function timeOfDay(ms: number, theme: unknown, search: string = location.search): TimeOfDay {
  const fromQuery = new URLSearchParams(search).get('timeOfDay');
  if (fromQuery && VALUES.includes(fromQuery)) return fromQuery as TimeOfDay;
  const stored = readStorage(STORAGE_KEYS.theme);
  if (stored && VALUES.includes(stored)) return stored as TimeOfDay;
  if (theme === 'day' || theme === 'night') return theme;
  return clockTimeOfDay(ms);
}
