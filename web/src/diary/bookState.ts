// The diary book's state, kept by the home scene so that it survives closing and
// reopening the book (only what opening resets is reset).
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Mood, Reflection, WeeklyReview } from '../types';
import { dayKey, formatKeyMonthDay } from '../lib/dates';
import type { BookPage } from './logic';
import { afterNextFrame } from '../lib/frames';

export interface PageTurn {
  direction: 'prev' | 'next';
  key: number;
  label: string;
  /** The days turned from and to: both pages stay built while the leaf turns. */
  from: string;
  to: string;
  /** Whether the leaf has started to turn (it waits for the day turned to to be drawn). */
  moving: boolean;
}

export interface BookState {
  page: BookPage;
  /** Viewed day key; null until the book is first opened. */
  day: string | null;
  turn: PageTurn | null;
  receiptIndex: number;
  specimenIndex: number;
  draftText: string;
  draftMood: Mood | null;
  /** Viewed week start; null for the current week. */
  weekStart: string | null;
  review: WeeklyReview | null;
  reviewLoading: boolean;
  /** The request the review answers: week and counts, so an unchanged week is not asked again. */
  reviewKey: string | null;
  recordToOpen: string | null;
  keepsakeId: string | null;
  journeyId: string | null;
  error: string | null;
}

export const TURN_APPLY_MS = 390;
export const TURN_LEAVE_MS = 860;

const INITIAL: BookState = {
  page: 'home',
  day: null,
  turn: null,
  receiptIndex: 0,
  specimenIndex: 0,
  draftText: '',
  draftMood: null,
  weekStart: null,
  review: null,
  reviewLoading: false,
  reviewKey: null,
  recordToOpen: null,
  keepsakeId: null,
  journeyId: null,
  error: null,
};

export interface DayContext {
  now: number;
  cutoff: number;
  reflections: readonly Reflection[] | null | undefined;
  reducedMotion: boolean;
}

export interface BookControl {
  state: BookState;
  patch(p: Partial<BookState> | ((s: BookState) => Partial<BookState>)): void;
  /** Sets up the book for opening on a page (the caller opens the dialog). */
  prepare(page: BookPage, ctx: DayContext, recordId?: string | null): void;
  /** Turns the day page to a day key; days after today are ignored. */
  turnTo(day: string, direction: 'prev' | 'next', ctx: DayContext): void;
  setPage(page: BookPage): void;
}

export interface StoredNote {
  text: string;
  mood: Mood | null;
}

export function noteOf(reflections: DayContext['reflections'], key: string): StoredNote {
  const r = reflections?.find((x) => x.date === key);
  return { text: r?.text ?? '', mood: r?.mood ?? null };
}

const sameNote = (a: StoredNote, b: StoredNote) => a.text === b.text && a.mood === b.mood;

/**
 * The day turned under an open book: a draft that still reads as the old day's note
 * follows the new day's, so saving it cannot copy the old words over; a draft the user
 * has changed is theirs and stays. (A change of the same day's note is `takeStoredNote`.)
 */
export function followStoredNote(s: Pick<BookState, 'draftText' | 'draftMood'>, before: StoredNote, after: StoredNote): Partial<BookState> {
  if (!sameNote({ text: s.draftText, mood: s.draftMood }, before)) return {};
  return { draftText: after.text, draftMood: after.mood };
}

export function todayOf(ctx: Pick<DayContext, 'now' | 'cutoff'>): string {
  return dayKey(ctx.now, ctx.cutoff);
}

// Today's unsaved words, kept in memory while the window lives: the scene that holds the
// book state may go (the rest room, the travel page) and opening the book reloads the
// draft, so an edit closed without saving would otherwise be lost. Saving, a new day or a
// change of the stored note made elsewhere (a quick capture, an import, a reset, another
// window) lets it go; a reload starts afresh, like a new window. `base` is the stored
// note the words were written over: a different one met later was changed elsewhere.
let keptNote: (StoredNote & { day: string; base: StoredNote }) | null = null;

/** Keeps the draft of `day`, or lets it go when it reads as the stored note. */
export function keepNoteDraft(day: string, draft: StoredNote, stored: StoredNote): void {
  keptNote = sameNote(draft, stored) ? null : { day, text: draft.text, mood: draft.mood, base: stored };
}

export function clearNoteDraft(): void {
  keptNote = null;
}

/**
 * Today's stored note changed under the book: the draft, kept words included, gives way to
 * it, so that the open page shows the new note and saving cannot put the old words back
 * over it unseen.
 */
export function takeStoredNote(after: StoredNote): Partial<BookState> {
  clearNoteDraft();
  return { draftText: after.text, draftMood: after.mood };
}

/** What today's note area starts with: the kept draft of that day, else the stored note. */
export function todayDraft(ctx: Pick<DayContext, 'now' | 'cutoff' | 'reflections'>): StoredNote {
  const today = todayOf(ctx);
  const stored = noteOf(ctx.reflections, today);
  if (keptNote && (keptNote.day !== today || !sameNote(keptNote.base, stored))) keptNote = null;
  return keptNote ? { text: keptNote.text, mood: keptNote.mood } : stored;
}

export function useBookState(): BookControl {
  const [state, setState] = useState<BookState>(INITIAL);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const waiting = useRef<(() => void) | null>(null);
  const turnKey = useRef(0);

  const clearTimers = useCallback(() => {
    timers.current.forEach(clearTimeout);
    timers.current = [];
    waiting.current?.();
    waiting.current = null;
  }, []);
  useEffect(() => clearTimers, [clearTimers]);

  const patch = useCallback<BookControl['patch']>((p) => {
    setState((s) => ({ ...s, ...(typeof p === 'function' ? p(s) : p) }));
  }, []);

  const prepare = useCallback<BookControl['prepare']>(
    (page, ctx, recordId = null) => {
      clearTimers();
      const today = todayOf(ctx);
      const note = todayDraft(ctx);
      setState((s) => ({
        ...s,
        page,
        keepsakeId: null,
        journeyId: null,
        recordToOpen: recordId,
        day: today,
        turn: null,
        receiptIndex: 0,
        specimenIndex: 0,
        draftText: note.text,
        draftMood: note.mood,
        error: null,
      }));
    },
    [clearTimers],
  );

  const turnTo = useCallback<BookControl['turnTo']>(
    (day, direction, ctx) => {
      const today = todayOf(ctx);
      if (day > today) return;
      clearTimers();
      const apply = () => {
        const next: Partial<BookState> = { day, receiptIndex: 0, specimenIndex: 0 };
        if (day === today) {
          const note = todayDraft(ctx);
          next.draftText = note.text;
          next.draftMood = note.mood;
        }
        setState((s) => ({ ...s, ...next }));
      };
      if (ctx.reducedMotion) {
        setState((s) => ({ ...s, turn: null }));
        apply();
        return;
      }
      const key = ++turnKey.current;
      // The day turned to is built with the leaf (DaySpread); the leaf starts to move once
      // that is done and drawn, so that none of its steps is lost.
      setState((s) => ({ ...s, turn: { direction, key, label: formatKeyMonthDay(day), from: s.day ?? today, to: day, moving: false } }));
      waiting.current = afterNextFrame(() => {
        waiting.current = null;
        setState((s) => (s.turn?.key === key ? { ...s, turn: { ...s.turn, moving: true } } : s));
        timers.current.push(setTimeout(apply, TURN_APPLY_MS));
        timers.current.push(
          setTimeout(() => setState((s) => (s.turn?.key === key ? { ...s, turn: null } : s)), TURN_LEAVE_MS),
        );
      });
    },
    [clearTimers],
  );

  const setPage = useCallback((page: BookPage) => {
    setState((s) => ({ ...s, page, keepsakeId: null, journeyId: null }));
  }, []);

  return { state, patch, prepare, turnTo, setPage };
}
