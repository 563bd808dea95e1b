// The one entry the home scene uses for the diary: opening the book on a page (notebook,
// "日记本", the pet dialog, the ticket book, route parameters) and the stage card.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import type { KeepsakeItem, Snapshot } from '../types';
import { trapTab } from '../ui/controls';
import { followStoredNote, noteOf, takeStoredNote, todayOf, useBookState } from './bookState';
import type { BookControl, StoredNote } from './bookState';
import { DiaryBook } from './DiaryBook';
import { dayContext } from './book';
import type { BookHost } from './book';
import { StageCard } from './StageCard';
import type { BookPage } from './logic';

export type DiaryDialog = 'none' | 'book' | 'stage';

export interface DiaryEntry {
  book: BookControl;
  dialog: DiaryDialog;
  stageId: string | null;
  /** Opens the book on a page; focus returns to `from` (or what had it) on closing. */
  openBook(page: BookPage, from?: HTMLElement | null, recordId?: string | null): void;
  close(restoreFocus?: boolean): void;
  openStage(id: string): void;
}

export function useDiaryEntry(snap: Snapshot | null): DiaryEntry {
  const book = useBookState();
  const [dialog, setDialog] = useState<DiaryDialog>('none');
  const [stageId, setStageId] = useState<string | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const snapRef = useRef(snap);
  snapRef.current = snap;

  // The draft of today's note gives way when the stored note changes under it; across a
  // new day it follows only while the user has not changed it. (A change made while the
  // scene was away is caught on opening: see todayDraft.)
  const today = snap ? todayOf(dayContext(snap)) : null;
  const todayNote = snap && today ? { ...noteOf(snap.reflections, today), day: today } : null;
  const seenNote = useRef<(StoredNote & { day: string }) | null>(null);
  const patchBook = book.patch;
  useEffect(() => {
    const before = seenNote.current;
    seenNote.current = todayNote;
    if (!before || !todayNote || (before.day === todayNote.day && before.text === todayNote.text && before.mood === todayNote.mood)) return;
    if (before.day === todayNote.day) patchBook(takeStoredNote(todayNote));
    else patchBook((s) => followStoredNote(s, before, todayNote));
    // The note's own fields are the dependencies: a new snapshot with the same note changes nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [todayNote?.day, todayNote?.text, todayNote?.mood, patchBook]);

  const openBook = useCallback<DiaryEntry['openBook']>(
    (page, from, recordId = null) => {
      const s = snapRef.current;
      if (!s) return;
      opener.current = from ?? (document.activeElement as HTMLElement | null);
      book.prepare(page, dayContext(s), recordId);
      setStageId(null);
      setDialog('book');
    },
    [book],
  );

  const close = useCallback<DiaryEntry['close']>(
    (restoreFocus = true) => {
      setDialog('none');
      setStageId(null);
      book.patch({ keepsakeId: null, journeyId: null, recordToOpen: null, error: null });
      const el = opener.current;
      if (restoreFocus && el && document.contains(el)) requestAnimationFrame(() => el.focus());
    },
    [book],
  );

  const openStage = useCallback((id: string) => {
    setStageId(id);
    setDialog('stage');
  }, []);

  return { book, dialog, stageId, openBook, close, openStage };
}

/** The book or the stage card over the scene: inert backdrop, Escape, Tab kept inside. */
export function DiaryLayer({
  entry,
  snap,
  host,
}: {
  entry: DiaryEntry;
  snap: Snapshot;
  host: Omit<BookHost, 'close' | 'closeQuietly' | 'openStage'>;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const { dialog, close } = entry;

  useEffect(() => {
    if (dialog === 'none') return;
    const t = setTimeout(() => {
      const root = ref.current;
      if (!root || root.contains(document.activeElement)) return;
      (root.querySelector<HTMLElement>('[data-autofocus]') ?? root.querySelector<HTMLElement>('button:not([disabled])'))?.focus();
    }, 20);
    const onKey = (e: KeyboardEvent) => {
      if (!ref.current || e.defaultPrevented) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      } else if (e.key === 'Tab') {
        trapTab(e, ref.current);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(t);
      window.removeEventListener('keydown', onKey);
    };
  }, [dialog, close]);

  if (dialog === 'none') return null;
  const fullHost: BookHost = {
    ...host,
    close: () => close(true),
    closeQuietly: () => close(false),
    openStage: (id) => {
      entry.openStage(id);
    },
  };
  const showKeepsake = (item: KeepsakeItem | null) => {
    entry.openBook('collection', null);
    if (item) entry.book.patch({ keepsakeId: item.id });
  };
  let body: ReactNode = null;
  if (dialog === 'book') body = <DiaryBook snap={snap} book={entry.book} host={fullHost} />;
  else if (entry.stageId)
    body = <StageCard key={entry.stageId} snap={snap} id={entry.stageId} onClose={() => close(true)} onShowKeepsake={showKeepsake} />;
  return (
    <div className="scene-dialog-layer" ref={ref}>
      <div className="scene-dismiss" onPointerDown={() => close(true)} aria-hidden="true" />
      {body}
    </div>
  );
}
