// The shared diary book: cover bar, chapter tabs and the page below them. The home
// scene keeps the book's state (useBookState) and hosts the dialog; everything the book
// places but does not own arrives through BookHost.
import { useEffect, useRef } from 'react';
import { listSource } from '../bridge/splices';
import { useHistory } from './history';
import type { HistoryIndex, RecordSource } from './history';
import { todayOf } from './bookState';
import { cutoffHour } from './logic';
import type { BookPage } from './logic';
import { addDays } from '../lib/dates';
import { dayContext } from './book';
import type { BookProps } from './book';
import { DaySpread } from './DaySpread';
import { WeekPage } from './WeekPage';
import { KeepsakePage } from './KeepsakePage';
import { RecordsSheet } from './RecordsSheet';

const TABS: { page: BookPage; label: string }[] = [
  { page: 'home', label: '日记' },
  { page: 'weekly', label: '七日小记' },
  { page: 'collection', label: '纪念夹页' },
];

function inTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset'].includes(el.type);
  return (el as HTMLElement).isContentEditable === true;
}

/** The book's contents: the scene wraps them in its modal dialog. */
export function DiaryBookContent({ snap, book, host, history }: BookProps & { history: HistoryIndex }) {
  const { state } = book;
  const ctx = dayContext(snap);
  const today = todayOf(ctx);
  const day = state.day ?? today;
  const receipts = (snap.travel?.receipts as unknown[] | undefined)?.length ?? 0;

  // Arrow keys turn the day page unless focus is in a text field.
  const latest = useRef({ snap, book });
  latest.current = { snap, book };
  const onHome = state.page === 'home';
  useEffect(() => {
    if (!onHome) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight')) return;
      if (inTextField(document.activeElement)) return;
      const { snap: s, book: b } = latest.current;
      const c = dayContext(s);
      const cur = b.state.day ?? todayOf(c);
      if (e.key === 'ArrowLeft') {
        e.preventDefault();
        b.turnTo(addDays(cur, -1), 'prev', c);
      } else if (cur !== todayOf(c)) {
        e.preventDefault();
        b.turnTo(addDays(cur, 1), 'next', c);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onHome]);

  return (
    <>
      <span className="diary-corner diary-corner-tl" aria-hidden="true" />
      <span className="diary-corner diary-corner-tr" aria-hidden="true" />
      <span className="diary-corner diary-corner-bl" aria-hidden="true" />
      <span className="diary-corner diary-corner-br" aria-hidden="true" />
      <span className="diary-ribbon" aria-hidden="true" />
      <div className="diary-cover-bar">
        <div className="diary-tabs" role="group" aria-label="日记本章节">
          {TABS.map((t) => (
            <button
              key={t.page}
              type="button"
              className={state.page === t.page ? 'diary-tab is-current' : 'diary-tab'}
              aria-pressed={state.page === t.page}
              onClick={() => book.setPage(t.page)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <div className="diary-cover-actions">
          {host.openTickets && (
            <button type="button" className="diary-link" onClick={() => host.openTickets?.()}>
              {receipts > 0 ? `翻开《旅行票册》 (${receipts})` : '翻开《旅行票册》'}
            </button>
          )}
          {state.page === 'home' && day !== today && (
            <button type="button" className="diary-link" onClick={() => book.turnTo(today, 'next', ctx)}>
              翻回今天
            </button>
          )}
          <button type="button" className="diary-close" onClick={host.close}>
            合上小册
          </button>
        </div>
      </div>
      {state.error && (
        <p className="scene-error" role="alert">
          {state.error}
        </p>
      )}
      <div className={`diary-page is-page-${state.page}`}>
        {state.page === 'home' && <DaySpread snap={snap} book={book} host={host} history={history} day={day} today={today} />}
        {state.page === 'weekly' && <WeekPage snap={snap} book={book} host={host} history={history} />}
        {state.page === 'collection' && <KeepsakePage snap={snap} book={book} host={host} />}
        {state.page === 'records' && (
          <div className="diary-records">
            <div className="diary-records-head">
              <button type="button" className="diary-link" onClick={() => book.patch({ page: 'home', recordToOpen: null })}>
                ← 回到今日日记
              </button>
              <span className="diary-records-kicker">封底活页夹 · 补记与流水</span>
            </div>
            <RecordsSheet snap={snap} history={history} recordToOpen={state.recordToOpen} onBackup={host.goSettingsData} />
          </div>
        )}
      </div>
    </>
  );
}

/** The book as a modal dialog of its own (used where the scene offers no frame). */
export function DiaryBook(props: BookProps) {
  // The records as the patches left them: the index follows a patch without the whole list.
  const history = useHistory(listSource(props.snap, 'events') as RecordSource | null | undefined, cutoffHour(props.snap.settings));
  return (
    <div className="scene-book diary-book" role="dialog" aria-modal="true" aria-label="共用小册">
      <DiaryBookContent {...props} history={history} />
    </div>
  );
}
