// One day of the diary as a two-page spread: the care log and the note on the left,
// the day's figures, tickets, specimens and the otter's margin on the right.
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { CareType, GoalNudge, Mood, Reflection, TripReceipt } from '../types';
import { tripReceiptDecor } from '../receipts/decor';
import { receiptThemeVars } from '../receipts/themes';
import { useApp } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import { addDays, dayKey, formatClock, formatKeyMonthDay } from '../lib/dates';
import { assetUrl } from '../assets';
import type { BookProps } from './book';
import { dayContext } from './book';
import type { HistoryIndex } from './history';
import { recordsOfDay } from './history';
import { clearNoteDraft, keepNoteDraft } from './bookState';
import type { StoredNote } from './bookState';
import {
  MOODS,
  STAGE_NAMES,
  dailyGoal,
  dayTitle,
  moodLabel,
  nudgeLine,
  offworkReached,
  receiptNo,
  recordLine,
  recordStamp,
  stackIndex,
  timeSince,
  typesOf,
} from './logic';
import type { StampIcon } from './logic';

export const STAMP_ART: Record<StampIcon, string> = {
  water: 'water.png',
  eyes: 'gaze.png',
  movement: 'movement.png',
  rest: 'rest.png',
};

const SPECIMEN_ART = ['prop-pinecone.png', 'prop-stone.png', 'prop-postcard.png', 'travel.png'];

function Stamp({ icon }: { icon: StampIcon }) {
  return <img className={`diary-stamp is-${icon}`} src={assetUrl(STAMP_ART[icon])} alt="" aria-hidden="true" />;
}

export function distanceText(m: number | null | undefined): string {
  if (m == null || !Number.isFinite(m)) return '';
  return m < 1000 ? `约 ${Math.round(m)} 米` : `约 ${(m / 1000).toFixed(1)} 公里`;
}

interface SpreadProps extends BookProps {
  history: HistoryIndex;
  day: string;
  today: string;
}

export function DaySpread(props: SpreadProps) {
  const { book, day, today } = props;
  const turn = book.state.turn;
  // The day turned to is built with the leaf, hidden under the day shown, and the day turned
  // from stays until the leaf goes: the turn's swap halfway only shows one and hides the
  // other. Building a day's pages there held the page's thread for several of its steps.
  const days = [...new Set([day, ...(turn ? [turn.from, turn.to] : [])])].sort();
  const spread = useRef<HTMLDivElement>(null);
  const shownDay = useRef(day);
  // Where the focus was before the day shown changed: the engine may move it off a page as
  // that page is hidden.
  const focusBefore = useRef<Element | null>(null);
  if (shownDay.current !== day) focusBefore.current = document.activeElement;
  useLayoutEffect(() => {
    if (shownDay.current === day) return;
    const was = focusBefore.current;
    focusBefore.current = null;
    shownDay.current = day;
    const sheet = spread.current?.querySelector<HTMLElement>(`.diary-sheet[data-day="${day}"]`);
    if (!sheet) return;
    // What a page built anew would have had: today's note takes the focus; a turning link
    // that had it hands it to the same link on the day shown.
    const turnLink = was instanceof HTMLElement && !sheet.contains(was) ? was.dataset.turn : undefined;
    const next = day === today ? sheet.querySelector<HTMLElement>('[data-autofocus]') : turnLink ? sheet.querySelector<HTMLElement>(`[data-turn="${turnLink}"]`) : null;
    next?.focus();
  }, [day, today]);
  return (
    <div className={turn?.moving ? 'diary-spread is-turning' : 'diary-spread'} ref={spread}>
      {days.map((d) => {
        const waiting = d !== day;
        return (
          <div key={d} className={waiting ? 'diary-sheet is-waiting' : 'diary-sheet'} data-day={d} inert={waiting} aria-hidden={waiting || undefined}>
            <LeftPage {...props} day={d} />
            <RightPage {...props} day={d} fresh={waiting && d === turn?.to} />
          </div>
        );
      })}
      {turn && (
        <div key={turn.key} className={`diary-leaf is-${turn.direction}${turn.moving ? ' is-moving' : ''}`} aria-hidden="true">
          <span className="diary-leaf-label">{turn.label}</span>
        </div>
      )}
      <span className="sr-only" aria-live="polite">
        {formatKeyMonthDay(day)}
      </span>
    </div>
  );
}

// A snapshot arrives with every tap: what a page finds among the notes and receipts of
// years is found again only when those lists or the day change.
function useDayNote(reflections: Reflection[] | null | undefined, day: string): Reflection | null {
  return useMemo(() => reflections?.find((r) => r.date === day) ?? null, [reflections, day]);
}

function useDayReceipts(all: TripReceipt[] | null | undefined, cutoff: number, day: string) {
  return useMemo(() => {
    const receipts = (all ?? []).filter((r) => dayKey(r.endsAt, cutoff) === day).sort((a, b) => b.no - a.no);
    const specimens = receipts
      .filter((r) => r.collectible)
      .map((r) => {
        const c = r.collectible as { id?: string; name?: string; placeName?: string };
        return { key: `${r.tripId}-${c.id}`, collectible: c, receipt: r };
      });
    return { receipts, specimens };
  }, [all, cutoff, day]);
}

function LeftPage({ snap, book, host, history, day, today }: SpreadProps) {
  const { invoke } = useApp();
  const { state } = book;
  const [saving, setSaving] = useState(false);
  const pointing = useRef(false);
  const isToday = day === today;
  const nickname = snap.settings?.nickname || '我的伙伴';
  const records = recordsOfDay(history, day);
  const careCount = records.filter((e) => typesOf(e).length > 0).length;
  const note = useDayNote(snap.reflections as Reflection[] | null | undefined, day);
  const away = isToday && !!snap.travel?.active;
  const ctx = dayContext(snap);
  const prev = addDays(day, -1);

  const log = useMemo(
    () =>
      records.length === 0 ? (
        <p className="diary-empty">
          {isToday
            ? '今天这一页刚翻开，纸面还留着空白。回到草地喝口温水或看看远处，这一页就会慢慢写满。'
            : '安静度过的一天，没有特意留下照顾记录。'}
        </p>
      ) : (
        <ul className="diary-log-list">
          {records.map((e) => (
            <li key={e.id} className="diary-log-line">
              <span className="diary-log-time">{formatClock(e.startTime)}</span>
              <Stamp icon={recordStamp(e)} />
              <span className="diary-log-text">{recordLine(e)}</span>
            </li>
          ))}
        </ul>
      ),
    [records, isToday],
  );

  // Unsaved words outlive the book's closing (see keepNoteDraft).
  const edit = (draft: StoredNote) => {
    keepNoteDraft(today, draft, { text: note?.text ?? '', mood: note?.mood ?? null });
    book.patch({ draftText: draft.text, draftMood: draft.mood });
  };

  const save = async () => {
    if (saving) return;
    const text = state.draftText.trim();
    if (!text) {
      book.patch({ error: '随便写句心里话再保存吧，或者先合上小册～' });
      return;
    }
    setSaving(true);
    try {
      await invoke('reflection_save', { date: today, text, mood: state.draftMood });
      clearNoteDraft();
      book.patch({ error: null });
      host.flash('帮你把今天这句心情妥妥夹进小册里啦～');
    } catch (err) {
      book.patch({ error: errorText(err, '保存失败，请重试') || '保存失败，请重试' });
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="diary-leaf-page diary-left">
      <header className="diary-head">
        <div className="diary-kicker">{`${nickname}的共写日记${isToday ? ' · 今日页' : ' · 往日页'}`}</div>
        <h2 className="diary-title">{dayTitle(day)}</h2>
        <div className="diary-postmark">{`${isToday ? '今日照顾' : '那天照顾'} ${careCount} 次`}</div>
      </header>
      {away && (
        <p className="diary-away">
          duz正背着行囊在外面替你吹风，日记照常留着页码。
          <button type="button" className="diary-link" onClick={host.goTravel}>
            去看看旅途
          </button>
        </p>
      )}
      <section className="diary-log" aria-label={isToday ? '今日照顾手记' : '往日照顾手记'}>
        {log}
      </section>
      {isToday ? (
        <>
          {host.quickCapture}
          <section className="diary-note-card" aria-label="今日随笔与心情印章">
            <div className="diary-note-head">
              <h3 className="diary-note-title">今日随笔</h3>
              <span className={state.draftMood ? 'diary-seal is-set' : 'diary-seal'}>
                {state.draftMood ? `心情章：${moodLabel(state.draftMood)}` : '未盖心情章'}
              </span>
            </div>
            <textarea
              className="diary-note-input"
              aria-label="今日随笔"
              maxLength={280}
              rows={3}
              autoFocus
              data-autofocus
              placeholder="写一句今天发生的小事或心情，再从下方挑一枚心情印章盖在右上角…"
              value={state.draftText}
              onChange={(e) => edit({ text: e.target.value, mood: state.draftMood })}
              // Given the focus (on opening, by Tab), the caret goes after the words, where
              // writing goes on; a click still puts it where it lands.
              onPointerDown={() => (pointing.current = true)}
              onFocus={(e) => {
                if (pointing.current) return;
                const end = e.currentTarget.value.length;
                e.currentTarget.setSelectionRange(end, end);
              }}
              onBlur={() => (pointing.current = false)}
              onPointerUp={() => (pointing.current = false)}
            />
            <div className="diary-mood-row">
              <span className="diary-mood-prompt">给这句盖个心情章（可选）：</span>
              <div className="diary-moods" role="group" aria-label="心情印章">
                {MOODS.map((m) => (
                  <button
                    key={m.value}
                    type="button"
                    className={state.draftMood === m.value ? 'diary-pill is-on' : 'diary-pill'}
                    aria-pressed={state.draftMood === m.value}
                    onClick={() => edit({ text: state.draftText, mood: state.draftMood === m.value ? null : (m.value as Mood) })}
                  >
                    {m.label}
                  </button>
                ))}
              </div>
            </div>
            <button type="button" className="btn btn-primary btn-sm" disabled={saving || !state.draftText.trim()} onClick={() => void save()}>
              {saving ? '写下中…' : note ? '改这句' : '记下这句'}
            </button>
          </section>
        </>
      ) : (
        <section className="diary-note-card is-read" aria-label="那天的随笔">
          <div className="diary-note-head">
            <h3 className="diary-note-title">那天的随笔</h3>
            {note?.mood && <span className="diary-seal is-set">{`心情章：${moodLabel(note.mood)}`}</span>}
          </div>
          <p className="diary-note-text">{note?.text ? `“${note.text}”` : '那天没有留下文字，也是一段安静的空白。'}</p>
        </section>
      )}
      <footer className="diary-foot">
        <button type="button" className="diary-link" data-turn="prev" onClick={() => book.turnTo(prev, 'prev', ctx)}>
          {`翻到前一天（${formatKeyMonthDay(prev)}）`}
        </button>
      </footer>
    </section>
  );
}

function RightPage({ snap, book, host, history, day, today, fresh }: SpreadProps & { fresh: boolean }) {
  const { invoke } = useApp();
  const { state } = book;
  const isToday = day === today;
  const ctx = dayContext(snap);
  const records = recordsOfDay(history, day);
  const nickname = snap.settings?.nickname || '我的伙伴';
  const careCount = records.filter((e) => typesOf(e).length > 0).length;
  const count = (t: CareType) => records.filter((e) => typesOf(e).includes(t)).length;
  const waterSum = records.reduce((sum, e) => (typesOf(e).includes('water') ? sum + (e.amountMl ?? 0) : sum), 0);
  const goal = dailyGoal(snap.settings);
  const items = (snap.care as { items?: Record<string, { recorded?: boolean; elapsedMs?: number }> } | null | undefined)?.items;
  const todayMl = snap.water?.todayMl ?? 0;

  const { receipts, specimens } = useDayReceipts(snap.travel?.receipts as TripReceipt[] | null | undefined, ctx.cutoff, day);
  // A day turned to opens on its first ticket and specimen.
  const ri = stackIndex(fresh ? 0 : state.receiptIndex, receipts.length);
  const si = stackIndex(fresh ? 0 : state.specimenIndex, specimens.length);

  const pet = snap.pet as { wish?: string | null; wishAnswered?: string | null } | null | undefined;
  const aiWish = (snap.ai?.ambientCache as { wish?: string | null } | null | undefined)?.wish;
  const wish = aiWish || pet?.wish || '';
  const nudges = (snap.goalNudges ?? []) as GoalNudge[];
  const offwork = offworkReached(snap.now, snap.settings);
  const totals = snap.totals ?? {};
  const stage = Math.min(4, Math.max(0, Math.trunc(totals.stage ?? 0)));
  const next = addDays(day, 1);

  const respond = async (yes: boolean) => {
    try {
      await invoke('wish_respond', { respond: yes });
      host.flash(yes ? '太好啦，那我们今天就把这个小愿望放在心上～' : '没关系呀，你先安心忙手头的事，我乖乖陪着你～');
    } catch (err) {
      book.patch({ error: errorText(err, '保存失败，请重试') });
    }
  };
  const goalCmd = async (cmd: 'goal_done' | 'goal_skip', n: GoalNudge) => {
    try {
      if (cmd === 'goal_done') {
        const before = totals.energy ?? 0;
        const reply = await invoke('goal_done', { id: n.goalId ?? '', done: true });
        const gain = Math.max(0, (reply?.totals?.energy ?? before) - before);
        host.flash(gain > 0 ? `「${n.text}」做到啦，+${gain} 活力，今天可以走远一点～` : `「${n.text}」做到啦，我替你记下了～`);
        host.celebrate?.({ kind: 'combo', headline: '小事做到啦', detail: n.text || '今天又往前挪了一点', gain });
      } else {
        await invoke('goal_skip', { id: n.goalId ?? '' });
        host.flash('好，这件先搁一搁，我不催你～');
      }
    } catch (err) {
      book.patch({ error: errorText(err, '保存失败，请重试') });
    }
  };

  const pill = (kind: CareType, text: string, inked: boolean) => (
    <span className={inked ? `diary-pill is-inked is-${kind}` : `diary-pill is-${kind}`}>{text}</span>
  );

  const shown = receipts[ri];
  // The pasted ticket wears its receipt theme, as the ticket book shows it.
  const decor = shown ? tripReceiptDecor(shown, snap.settings?.desktop?.receiptTheme) : null;
  const themeTag = decor ? `${decor.isSurprise ? '✨ ' : ''}${decor.spec.name}` : '';
  const specimen = specimens[si];

  return (
    <section className="diary-leaf-page diary-right">
      <div className="diary-ribbon-pills" role="group" aria-label="当日关怀概览">
        {pill('water', isToday ? `${todayMl}/${goal}ml` : `${waterSum}ml`, isToday ? todayMl > 0 : waterSum > 0)}
        {pill('eyes', isToday ? `远眺 ${timeSince(items?.eyes)}` : `远眺 ${count('eyes')}次`, count('eyes') > 0)}
        {pill('movement', isToday ? `舒展 ${timeSince(items?.movement)}` : `舒展 ${count('movement')}次`, count('movement') > 0)}
      </div>

      <section className="diary-scrapbook" aria-label="当日贴票与标本剪贴区">
        <div className="diary-slot">
          <div className="diary-slot-head">
            <span className="diary-slot-label">{isToday ? '今日贴票' : '那天的小票'}</span>
            {receipts.length > 1 && <span className="diary-counter">{`${ri + 1} / ${receipts.length}`}</span>}
          </div>
          {shown ? (
            <div className="diary-ticket-stack">
              {receipts.length > 1 && <span className="diary-undersheet is-1" aria-hidden="true" />}
              {receipts.length > 2 && <span className="diary-undersheet is-2" aria-hidden="true" />}
              <button
                type="button"
                className={`diary-ticket is-theme-${decor?.spec.id ?? 'plain'}`}
                style={decor ? (receiptThemeVars(decor.spec) as React.CSSProperties) : undefined}
                onClick={() => host.openTickets?.(shown.no)}
              >
                <span className="diary-ticket-no">{`No. ${receiptNo(shown.no)}`}</span>
                {themeTag && <span className="diary-ticket-tag">{themeTag}</span>}
                <span className="diary-ticket-place">{shown.place?.name ?? ''}</span>
                <span className="diary-ticket-meta">
                  {[distanceText(shown.distanceM), formatClock(shown.endsAt)].filter(Boolean).join(' · ')}
                </span>
                <span className="diary-ticket-seal">完整展开</span>
              </button>
              {receipts.length > 1 && (
                <button type="button" className="diary-link" onClick={() => book.patch((s) => ({ receiptIndex: s.receiptIndex + 1 }))}>
                  {`翻看下一张（叠了 ${receipts.length} 张）`}
                </button>
              )}
            </div>
          ) : isToday ? (
            <p className="diary-empty">
              今天出门带回的小票，会用纸胶带贴在这里。
              <button type="button" className="diary-link" onClick={host.goTravel}>
                去木桥边出门 →
              </button>
            </p>
          ) : (
            <p className="diary-empty">那天没有出门贴票。</p>
          )}
        </div>
        <div className="diary-slot">
          <div className="diary-slot-head">
            <span className="diary-slot-label">{specimens.length > 0 ? (isToday ? '今日标本' : '那天的标本') : '成长插画'}</span>
            {specimens.length > 1 && <span className="diary-counter">{`${si + 1} / ${specimens.length}`}</span>}
          </div>
          {specimen ? (
            <div className="diary-specimen-stack">
              <button type="button" className="diary-specimen" onClick={() => host.openTickets?.(specimen.receipt.no)}>
                <img src={assetUrl(SPECIMEN_ART[si % 4])} alt="" aria-hidden="true" />
                <span className="diary-specimen-name">{specimen.collectible.name ?? ''}</span>
                <span className="diary-specimen-place">{specimen.collectible.placeName ?? ''}</span>
              </button>
              {specimens.length > 1 && (
                <button type="button" className="diary-link" onClick={() => book.patch((s) => ({ specimenIndex: s.specimenIndex + 1 }))}>
                  {`翻看下一件（叠了 ${specimens.length} 件）`}
                </button>
              )}
            </div>
          ) : (
            <button type="button" className="diary-polaroid" title="翻到纪念夹页查看成长插画" onClick={() => book.setPage('collection')}>
              <img src={assetUrl(`stage_${stage}.webp`)} alt="" aria-hidden="true" />
              <span>{`${totals.stageName ?? STAGE_NAMES[stage]} · 活力 ${totals.energy ?? 0}`}</span>
            </button>
          )}
        </div>
      </section>

      <section className="diary-margin">
        {isToday && pet?.wish ? (
          <>
            <div className="diary-margin-head">{`${nickname}在页边写道：`}</div>
            <p className="diary-margin-text">{`“${wish}”`}</p>
            {pet.wishAnswered ? (
              <p className="diary-margin-answer">{pet.wishAnswered === 'responded' ? '今天已经一起答应了这个小念头' : '今天先安心忙，改天再说'}</p>
            ) : (
              <div className="diary-actions">
                <button type="button" className="btn btn-secondary btn-sm" onClick={() => void respond(true)}>
                  一起回应
                </button>
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => void respond(false)}>
                  今天先不了
                </button>
              </div>
            )}
          </>
        ) : (
          <>
            <div className="diary-margin-head">{`${nickname}的页边批注`}</div>
            <p className="diary-margin-text">
              {careCount > 0 ? `“这一天你停下来照顾了自己 ${careCount} 次，每一笔我都乖乖替你留着。”` : '“今天还没动笔，随手写一句也很好。”'}
            </p>
          </>
        )}
      </section>

      {isToday && offwork && nudges.length > 0 && (
        <section className="diary-nudges">
          <div className="diary-margin-head">duz小声说</div>
          {nudges.map((n, i) => (
            <div key={n.goalId ?? i} className="diary-nudge">
              <p>{nudgeLine(n, i)}</p>
              {i === 0 && (
                <div className="diary-actions">
                  <button type="button" className="btn btn-secondary btn-sm" onClick={() => void goalCmd('goal_done', n)}>
                    做到啦，记一笔
                  </button>
                  <button type="button" className="btn btn-ghost btn-sm" onClick={() => void goalCmd('goal_skip', n)}>
                    今天先不了
                  </button>
                </div>
              )}
            </div>
          ))}
        </section>
      )}

      {isToday && (
        <div className="diary-utility">
          {host.offworkPrinter?.(offwork)}
          {host.openNameDialog && (
            <button type="button" className="diary-link" onClick={host.openNameDialog}>
              改名字
            </button>
          )}
          <button type="button" className="diary-link" onClick={() => book.patch({ page: 'records', recordToOpen: null })}>
            完整记录、补记与导出
          </button>
        </div>
      )}

      <footer className="diary-foot">
        {isToday ? (
          <span className="diary-foot-note">已是最新一页 · 按 ← 键翻看往日</span>
        ) : (
          <button type="button" className="diary-link" data-turn="next" onClick={() => book.turnTo(next, 'next', ctx)}>
            {`翻到后一天（${formatKeyMonthDay(next)}）`}
          </button>
        )}
      </footer>
    </section>
  );
}
