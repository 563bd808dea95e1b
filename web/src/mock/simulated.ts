// A small simulated document for working on the page without the native side.
import type { CommandName } from '../bridge/commands';
import type { CareType, Snapshot } from '../types';
import { simulatedTravel, simulateTravel, travelReply } from './travel';

export function simulatedSnapshot(now: number): Snapshot {
  return {
    version: 1,
    now,
    onboardingDone: true,
    appVersion: '1.0.1',
    settings: {
      nickname: '我的伙伴',
      profile: 'office',
      care: {
        water: { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1700 },
        eyes: { enabled: true, intervalMin: 30, cupMl: 250, dailyMl: 1700 },
        movement: { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1700 },
      },
      work: { mode: 'schedule', days: [1, 2, 3, 4, 5], ranges: [{ start: '09:00', end: '18:00', crossMidnight: false }], dayCutoffHour: 0 },
      desktop: { theme: 'auto', homeAmbienceVolume: 40 },
      notify: { sound: false, volume: 60, cloudPosition: 'bottomRight', quickConfirmFeedback: false },
      access: { fontScale: 100, reducedMotion: false, textLabels: false },
      guideSeconds: 20,
      ai: { enabled: false, features: { ambientCopy: true } },
    },
    prompt: {
      id: `prompt_water_${now}`,
      kinds: ['due'],
      types: ['water'],
      recommended: 'water',
      message: null,
      timingCue: null,
      restHint: null,
    },
    cloud: { active: true, position: 'bottomRight', preview: null },
    guide: null,
    away: null,
    undo: { eventId: null },
    water: { todayMl: 750, goalMl: 1700 },
    travel: simulatedTravel(),
    ai: { ready: false, ambientCache: null, contextView: null },
    runtime: { paused: false, meeting: false, autoMeeting: false, meetingUntil: null, muteUntil: null, snoozeUntil: null, manualSessionStart: null },
    care: {
      items: {
        water: { enabled: true, percent: 60, intervalMin: 60, lastConfirmedAt: null, elapsedMs: 0, recorded: false },
        eyes: { enabled: true, percent: 80, intervalMin: 30, lastConfirmedAt: null, elapsedMs: 0, recorded: false },
        movement: { enabled: true, percent: 70, intervalMin: 60, lastConfirmedAt: null, elapsedMs: 0, recorded: false },
      },
    },
    pet: { wish: '', wishDate: '', wishAnswered: null, life: null },
    rhythm: { currentStreakMs: 25 * 60_000 },
    growth: { collection: [] },
    receipt: { active: false, offworkPrintedToday: false },
    displayCollectionId: null,
    journeyIdentityResolved: true,
  };
}

/** The reply of a command that answers with something other than the snapshot, else null. */
export function simulatedReply(s: Snapshot, command: CommandName, args: Record<string, unknown> | object, now: number): { reply: unknown } | null {
  return travelReply(s, command, args as Record<string, unknown>, now);
}

/**
 * The few changes the simulated document makes for the commands the cloud and the travel
 * page use. A refusal throws the native side's sentence.
 */
export function simulate(s: Snapshot, command: CommandName, args: Record<string, unknown> | object, now: number): Snapshot {
  const a = args as Record<string, unknown>;
  const next: Snapshot = structuredClone(s);
  next.now = now;
  if (simulateTravel(next, command, a, now)) return next;
  switch (command) {
    case 'confirm_care': {
      const types = (a.types as CareType[]) ?? [];
      if (types.includes('water')) next.water = { ...next.water, todayMl: (next.water?.todayMl ?? 0) + Number(a.amountMl ?? 0) };
      next.travel = { ...next.travel, todayVitality: (next.travel?.todayVitality ?? 0) + 3 };
      next.prompt = null;
      next.undo = { eventId: String(a.eventId ?? `evt_${now}_1`) };
      for (const t of types) {
        const items = next.care?.items;
        if (items?.[t]) items[t] = { ...items[t], lastConfirmedAt: now, elapsedMs: 0, percent: 100 };
      }
      break;
    }
    case 'undo_last':
      next.undo = { eventId: null };
      break;
    case 'start_guide': {
      const type = (a.careType as CareType) ?? 'eyes';
      const ms = (next.settings.guideSeconds ?? 20) * 1000;
      next.guide = { id: `guide_${type}_${now}`, type, step: 'running', startedAt: now, endsAt: now + ms, durationMs: ms, suggestion: (a.suggestion as string | null) ?? null };
      next.prompt = null;
      break;
    }
    case 'complete_guide':
      next.guide = null;
      next.travel = { ...next.travel, todayVitality: (next.travel?.todayVitality ?? 0) + 3 };
      break;
    case 'cancel_guide':
      next.guide = null;
      break;
    case 'cloud_close':
    case 'snooze':
    case 'mute_today':
    case 'set_meeting':
      next.prompt = null;
      next.cloud = { ...next.cloud, active: false };
      if (command === 'mute_today') next.runtime = { ...next.runtime, muteUntil: now + 12 * 3_600_000 };
      if (command === 'set_meeting') next.runtime = { ...next.runtime, meeting: a.meeting === true, meetingUntil: a.meeting === true ? now + Number(a.minutes ?? 60) * 60_000 : null };
      break;
    case 'clear_quiet_modes':
      next.runtime = { ...next.runtime, paused: false, meeting: false, meetingUntil: null, muteUntil: null, snoozeUntil: null };
      break;
    case 'set_paused':
      next.runtime = { ...next.runtime, paused: a.paused === true };
      break;
    case 'set_manual_session':
      next.runtime = { ...next.runtime, manualSessionStart: a.active === true ? now : null };
      break;
    case 'start_away':
      next.away = { id: `away_${now}`, start: now, end: null, asked: false, inferredEventId: null, kind: (a.kind as string) ?? null, manual: true };
      break;
    case 'finish_away':
      if (next.away) next.away = { ...next.away, end: now, asked: true, inferredEventId: `evt_away_${now}` };
      break;
    case 'dismiss_away':
      next.away = null;
      break;
    case 'set_nickname':
      next.settings = { ...next.settings, nickname: String(a.name ?? '') || '我的伙伴' };
      break;
    case 'wish_respond':
      next.pet = { ...next.pet, wishAnswered: a.respond === true ? 'yes' : 'no' };
      break;
    case 'set_display_item':
      next.displayCollectionId = (a.id as string | null) ?? null;
      break;
    case 'cloud_preview_close':
      next.cloud = { ...next.cloud, preview: null };
      break;
    case 'resolve_away':
      next.away = null;
      break;
    default:
      break;
  }
  return next;
}
