// Values the home scene derives from the snapshot on every render, and its small
// preference readers. Pure functions, kept apart from the components for the tests.
import type { Snapshot } from '../types';
import { formatClock } from '../lib/dates';

export const SCENE_W = 1536;
export const SCENE_H = 1024;

export type Rect = [number, number, number, number];

export const ZONES = {
  cup: [1090, 555, 126, 98] as Rect,
  pond: [1090, 340, 425, 250] as Rect,
  book: [425, 707, 178, 124] as Rect,
  rest: [57, 482, 401, 264] as Rect,
  memento: [630, 700, 60, 60] as Rect,
};

/** A rectangle of the 1536 × 1024 frame as percentages of the scene box. */
export function rectStyle([x, y, w, h]: Rect): { left: string; top: string; width: string; height: string } {
  const pct = (v: number) => `${+(v * 100).toFixed(4)}%`;
  return { left: pct(x / SCENE_W), top: pct(y / SCENE_H), width: pct(w / SCENE_W), height: pct(h / SCENE_H) };
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/**
 * Whether nobody is at the desk (no input for the host's idle time, away, locked or asleep):
 * the scene then rests, its loops and small motions paused until the user is back. An
 * unknown state (no idle probe on this desktop) keeps the scene moving.
 */
export function sceneResting(snap: Snapshot): boolean {
  const state = snap.runtime?.activity ?? snap.activity;
  return state === 'idle' || state === 'away' || state === 'locked' || state === 'sleeping';
}

/** The cup size: rounded, 250 when 0 or missing, within 100..800 ml. */
export function cupSize(snap: Snapshot): number {
  const raw = snap.settings?.care?.water?.cupMl;
  const v = finite(raw) && Math.round(raw) !== 0 ? Math.round(raw) : 250;
  return clamp(v, 100, 800);
}

/** The daily water goal: rounded, 1700 when 0 or missing, within 500..5000 ml. */
export function dailyGoal(snap: Snapshot): number {
  const raw = snap.settings?.care?.water?.dailyMl;
  const v = finite(raw) && Math.round(raw) !== 0 ? Math.round(raw) : 1700;
  return clamp(v, 500, 5000);
}

export function dayCutoff(snap: Snapshot): number {
  const v = snap.settings?.work?.dayCutoffHour;
  return finite(v) ? v : 0;
}

export function textSizeClass(fontScale: unknown): string {
  if (!finite(fontScale)) return '';
  if (fontScale >= 200) return 'is-xlarge';
  if (fontScale >= 150) return 'is-large';
  return '';
}

/** Whether the off-work hour has come; hours before the day cutoff count as hour + 24. */
export function offworkReached(now: number, offworkHour: unknown, cutoffHour: unknown): boolean {
  const off = finite(offworkHour) ? clamp(Math.round(offworkHour), 0, 23) : 18;
  const cut = finite(cutoffHour) ? clamp(Math.round(cutoffHour), 0, 6) : 0;
  const shift = (h: number) => (h < cut ? h + 24 : h);
  return shift(new Date(now).getHours()) >= shift(off);
}

export function awayPending(snap: Snapshot): boolean {
  return !!snap.away && snap.away.asked === true && !!snap.away.inferredEventId;
}

export interface QuietState {
  quiet: boolean;
  label: string;
}

export function quietState(snap: Snapshot): QuietState {
  const r = snap.runtime ?? {};
  const now = snap.now;
  const later = (v: unknown): v is number => finite(v) && v > now;
  const autoMeeting = snap.settings?.notify?.meetingMute === true && r.autoMeeting === true;
  const quiet = r.paused === true || r.meeting === true || autoMeeting || later(r.muteUntil) || later(r.snoozeUntil);
  let label = '勿扰';
  if (r.paused === true) label = '已暂停';
  else if (r.meeting === true) label = finite(r.meetingUntil) ? `勿扰至 ${formatClock(r.meetingUntil)}` : '会议勿扰';
  else if (autoMeeting) label = '自动会议静音';
  else if (later(r.muteUntil)) label = '今日静音';
  else if (later(r.snoozeUntil)) label = `稍后至 ${formatClock(r.snoozeUntil)}`;
  return { quiet, label };
}

// Home ambience preferences.
export type HomeAmbienceKind = 'forest' | 'rain' | 'fire';
export const HOME_AMBIENCE: { kind: HomeAmbienceKind; label: string }[] = [
  { kind: 'forest', label: '草地微风' },
  { kind: 'rain', label: '窗外细雨' },
  { kind: 'fire', label: '暖炉篝火' },
];

export interface HomeAmbiencePref {
  enabled: boolean;
  kind: HomeAmbienceKind;
  volume: number;
}

export const DEFAULT_AMBIENCE: HomeAmbiencePref = { enabled: false, kind: 'forest', volume: 45 };

export function parseAmbiencePref(text: string | null): HomeAmbiencePref {
  if (!text) return { ...DEFAULT_AMBIENCE };
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return { ...DEFAULT_AMBIENCE };
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return { ...DEFAULT_AMBIENCE };
  const o = v as Record<string, unknown>;
  if (o.kind !== 'forest' && o.kind !== 'rain' && o.kind !== 'fire') return { ...DEFAULT_AMBIENCE };
  return {
    enabled: o.enabled === true,
    kind: o.kind,
    volume: finite(o.volume) ? clamp(Math.round(o.volume), 0, 100) : 45,
  };
}

/** The stored volume, else the desktop setting, else 45, as a gain of 0.02..1. */
export function ambienceGain(stored: number | null | undefined, desktopVolume: unknown): number {
  const v = finite(stored) ? stored : finite(desktopVolume) ? desktopVolume : 45;
  return clamp(v / 100, 0.02, 1);
}

/** "m:ss" with plain minutes and two-digit seconds. */
export function mss(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export interface GuideTiming {
  total: number;
  left: number;
  ready: boolean;
}

export function guideTiming(guide: { durationMs?: number; endsAt?: number; step?: string }, clock: number): GuideTiming {
  const total = Math.max(1, Math.round((guide.durationMs ?? 0) / 1000));
  const left = Math.min(total, Math.max(0, Math.ceil(((guide.endsAt ?? 0) - clock) / 1000)));
  return { total, left, ready: guide.step === 'awaiting' || left === 0 };
}

// Route parameters of the home page.
export type BookPage = 'home' | 'review' | 'growth' | 'records';
export type RouteAction =
  | { kind: 'book'; page: BookPage; recordId?: string }
  | { kind: 'tickets' }
  | { kind: 'dialog'; dialog: 'cup' | 'eyes' | 'cloud' };

export function routeAction(param: string | null | undefined): RouteAction | null {
  if (!param) return null;
  if (param.startsWith('book:record:')) {
    const id = param.slice('book:record:'.length);
    return id ? { kind: 'book', page: 'records', recordId: id } : null;
  }
  switch (param) {
    case 'book:review':
      return { kind: 'book', page: 'review' };
    case 'book:tickets':
      return { kind: 'tickets' };
    case 'book:growth':
    case 'book:memoir':
    case 'book:collection':
      return { kind: 'book', page: 'growth' };
    case 'book:records':
      return { kind: 'book', page: 'records' };
    case 'book:home':
      return { kind: 'book', page: 'home' };
    case 'action:water':
      return { kind: 'dialog', dialog: 'cup' };
    case 'action:eyes':
      return { kind: 'dialog', dialog: 'eyes' };
    case 'action:movement':
      return { kind: 'dialog', dialog: 'cloud' };
    default:
      return null;
  }
}

/** The first scene hint shows unless it was dismissed; unreadable storage counts as shown. */
export function hintShown(stored: string | null): boolean {
  return stored !== 'dismissed';
}

/** The rest nudge is set unless the rest preferences say they were seen. */
export function restNudgeWanted(restPrefs: string | null): boolean {
  if (!restPrefs) return true;
  try {
    const v = JSON.parse(restPrefs) as unknown;
    return !(v && typeof v === 'object' && (v as Record<string, unknown>).seen === true);
  } catch {
    return true;
  }
}
