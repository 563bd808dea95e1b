// The scene's cards and what opens them: one card at a time over the scene (or the diary's
// book, or the ticket book), focus handed back to what opened it, the route's parameter
// acted on once, Escape and Tab kept in the open card, and the tour that waits for them all.
// A card's command runs through `run`: one at a time, its refusal shown in the card.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { CommandArgs, CommandName, CommandReply } from '../bridge/commands';
import { initialCupState, type CupState } from '../care/CareDialogs';
import { useDiaryEntry } from '../diary/DiaryEntry';
import type { BookPage as DiaryPage } from '../diary/logic';
import { errorText } from '../lib/errors';
import { useBusy } from '../lib/useBusy';
import { useApp } from '../state/AppProvider';
import type { Snapshot } from '../types';
import { trapTab } from '../ui/controls';
import { cupSize, routeAction } from './rules';
import type { BookPage } from './rules';
import type { Fan } from './TopBar';

// The diary book and the stage card are the diary's own layer; these are the scene's cards.
export type DialogName = 'none' | 'pet' | 'cloud' | 'cup' | 'eyes' | 'memento' | 'name';

const DIARY_PAGE: Record<BookPage, DiaryPage> = { home: 'home', review: 'weekly', growth: 'collection', records: 'records' };

export function useSceneDialogs(snap: Snapshot, live: boolean) {
  const { invoke, route, go } = useApp();
  const snapRef = useRef(snap);
  snapRef.current = snap;

  const [dialog, setDialog] = useState<DialogName>('none');
  const [dialogError, setDialogError] = useState<string | null>(null);
  const { busy, busyRef, begin, end } = useBusy();
  const diary = useDiaryEntry(snap);
  const { close: closeDiary, openBook: diaryOpenBook } = diary;
  const [tickets, setTickets] = useState<{ open: boolean; no: number | null }>({ open: false, no: null });
  const [tourStep, setTourStep] = useState<number | null>(null);
  const [fan, setFan] = useState<Fan>('none');
  const [cupState, setCupState] = useState<CupState>(() => initialCupState(250));
  const [posture, setPosture] = useState(0);
  const [nameDraft, setNameDraft] = useState('');

  const dialogRef = useRef<HTMLDivElement | null>(null);
  const openerRef = useRef<HTMLElement | null>(null);
  const focusOnReturn = useRef<HTMLElement | null>(null);
  const dockActivity = useRef<HTMLButtonElement>(null);
  const pondRef = useRef<HTMLButtonElement>(null);
  const bookRef = useRef<HTMLButtonElement>(null);

  const cardOpen = dialog !== 'none';
  const dialogOpen = cardOpen || diary.dialog !== 'none';

  const openDialog = useCallback((d: DialogName, opener?: HTMLElement | null) => {
    openerRef.current = opener ?? (document.activeElement as HTMLElement | null);
    setDialogError(null);
    setFan('none');
    closeDiary(false);
    setDialog(d);
  }, [closeDiary]);

  const closeDialog = useCallback((restore = true) => {
    setDialog('none');
    setDialogError(null);
    if (!restore) return;
    const back = openerRef.current;
    requestAnimationFrame(() => {
      const el = back && back.isConnected ? back : dockActivity.current ?? pondRef.current ?? bookRef.current;
      el?.focus();
    });
  }, []);

  /** Closes without restoring focus and remembers what to focus when the route comes back to the scene. */
  const leaveTo = useCallback(
    (page: string, param?: string | null, focusLater?: HTMLElement | null) => {
      focusOnReturn.current = focusLater ?? null;
      closeDialog(false);
      closeDiary(false);
      go(page, param);
    },
    [closeDialog, closeDiary, go],
  );

  const closeDiaryRef = useRef(closeDiary);
  closeDiaryRef.current = closeDiary;
  useEffect(() => {
    if (live) {
      const el = focusOnReturn.current;
      focusOnReturn.current = null;
      if (el) requestAnimationFrame(() => el.isConnected && el.focus());
    } else {
      setDialog('none');
      setFan('none');
      closeDiaryRef.current(false);
    }
  }, [live]);

  const openCup = useCallback(
    (opener?: HTMLElement | null) => {
      setCupState(initialCupState(cupSize(snapRef.current)));
      openDialog('cup', opener);
    },
    [openDialog],
  );

  const openBook = useCallback(
    (page: BookPage, rec: string | null = null, opener?: HTMLElement | null) => {
      setDialog('none');
      setFan('none');
      diaryOpenBook(DIARY_PAGE[page], opener ?? null, rec);
    },
    [diaryOpenBook],
  );

  const openTickets = useCallback((no: number | null = null) => setTickets({ open: true, no }), []);
  const closeTickets = useCallback(() => setTickets({ open: false, no: null }), []);

  // Route parameters.
  // Acted on for each navigation (a new route value), never again for the same one: a
  // second "look in the ticket book" from the receipt window opens the book again.
  const param = live ? route.param ?? null : null;
  const routeSeen = live ? route : null;
  const onParam = useRef<(p: string | null) => void>(() => undefined);
  onParam.current = (p) => {
    const a = routeAction(p);
    if (!a) return;
    if (a.kind === 'book') openBook(a.page, a.recordId ?? null);
    else if (a.kind === 'tickets') {
      closeDialog(false);
      closeDiary(false);
      setTickets({ open: true, no: null });
    } else if (a.dialog === 'cup') openCup();
    else openDialog(a.dialog);
  };
  useEffect(() => {
    onParam.current(param);
  }, [live, param, routeSeen]);

  // Keys: the scene's dialog first, then the tour card. A shared dialog above handles
  // its keys before these run; the away card handles its own Escape.
  const tourOn = tourStep !== null && !dialogOpen;
  useEffect(() => {
    if (!live) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (cardOpen) {
        if (e.key === 'Escape') {
          e.preventDefault();
          closeDialog();
        } else if (e.key === 'Tab' && dialogRef.current) trapTab(e, dialogRef.current);
      } else if (tourOn && e.key === 'Escape') {
        e.preventDefault();
        setTourStep(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [live, cardOpen, tourOn, closeDialog]);

  /** A card's command: refused while another runs; a refusal is shown in the card. */
  const run = async <C extends CommandName>(command: C, args: CommandArgs<C>): Promise<{ ok: true; value: CommandReply<C> } | { ok: false }> => {
    if (!begin()) return { ok: false };
    setDialogError(null);
    try {
      return { ok: true, value: await invoke(command, args) };
    } catch (err) {
      setDialogError(errorText(err, '保存失败，请重试'));
      return { ok: false };
    } finally {
      end();
    }
  };

  return {
    dialog, dialogError, setDialogError, busy, busyRef, diary, closeDiary, tickets, openTickets, closeTickets,
    tourStep, setTourStep, tourOn, fan, setFan, cupState, setCupState, posture, setPosture, nameDraft, setNameDraft,
    dialogRef, openerRef, dockActivity, pondRef, bookRef, cardOpen, dialogOpen,
    openDialog, closeDialog, leaveTo, openCup, openBook, run,
  };
}

export type SceneDialogs = ReturnType<typeof useSceneDialogs>;
