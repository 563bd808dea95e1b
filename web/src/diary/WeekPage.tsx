// "七日小记": the week's figures from weekly_review, the day bars, and the user's small goals.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Goal } from '../types';
import { useApp } from '../state/AppProvider';
import { listLength } from '../bridge/splices';
import { errorText } from '../lib/errors';
import { addDays, dayStartMs, formatKeyMonthDay, formatMinutes, weekStartKey } from '../lib/dates';
import type { BookProps } from './book';
import type { HistoryIndex } from './history';
import { dailyGoal, cutoffHour, moodLabel, newGoalId, waterBarPercent, weekBarLabel } from './logic';

const WEEK_MS = 7 * 86_400_000;

const NO_GOALS: Goal[] = [];

/** The week's goals done and still open, worked out again only when the goals or the week change. */
function weekGoals(goals: readonly Goal[], from: number, to: number): { done: Goal[]; open: Goal[] } {
  const inRange = (t: number | null | undefined) => t != null && t >= from && t < to;
  const live = goals.filter((g) => g.archivedAt == null);
  const done = live.filter((g) => inRange(g.doneAt)).sort((a, b) => (a.doneAt ?? 0) - (b.doneAt ?? 0));
  const dueMs = (g: Goal) => (g.dueDate ? dayStartMs(g.dueDate) : null);
  const open = live
    .filter((g) => g.doneAt == null && (inRange(g.createdAt) || inRange(dueMs(g))))
    .sort((a, b) => {
      const da = dueMs(a);
      const db = dueMs(b);
      if (da !== db) return da == null ? 1 : db == null ? -1 : da - db;
      return (a.createdAt ?? 0) - (b.createdAt ?? 0);
    });
  return { done, open };
}

export function WeekPage({ snap, book, host }: BookProps & { history: HistoryIndex }) {
  const { invoke } = useApp();
  const { state } = book;
  const cutoff = cutoffHour(snap.settings);
  const current = weekStartKey(snap.now, cutoff);
  const start = state.weekStart ?? current;
  const from = dayStartMs(start);
  const to = from + WEEK_MS;
  const goal = dailyGoal(snap.settings);
  const goals = (snap.goals ?? NO_GOALS) as Goal[];
  const eventCount = listLength(snap, 'events');
  const reflectionCount = snap.reflections?.length ?? 0;

  // Asked again only when the week or the number of records, goals or notes changes.
  const requestKey = `${start}|${eventCount}|${goals.length}|${reflectionCount}`;
  const reviewKeyRef = useRef(state.reviewKey);
  // The book's state outlives this page, so a reply that arrives after a page change still lands.
  const patch = book.patch;
  useEffect(() => {
    if (reviewKeyRef.current === requestKey) return;
    reviewKeyRef.current = requestKey;
    patch({ reviewKey: requestKey, reviewLoading: true });
    invoke('weekly_review', { weekStart: start })
      .then((r) => patch((s) => (s.reviewKey === requestKey ? { review: r ?? null, reviewLoading: false } : {})))
      .catch(() => patch((s) => (s.reviewKey === requestKey ? { review: null, reviewLoading: false } : {})));
  }, [requestKey, start, invoke, patch, reviewKeyRef]);

  const review = state.reviewKey === requestKey ? state.review : null;
  const days = review?.days ?? [];
  const careEvents = review?.careEvents?.length ?? 0;
  const metDays = days.filter((d) => (d.waterMl ?? 0) >= (d.waterGoalMl ?? goal)).length;
  const waterSum = days.reduce((s, d) => s + (d.waterMl ?? 0), 0);
  const activeSum = days.reduce((s, d) => s + (d.activeMs ?? 0), 0);
  const longest = days.reduce((m, d) => Math.max(m, d.longestActiveMs ?? 0), 0);

  const { done, open } = useMemo(() => weekGoals(goals, from, to), [goals, from, to]);

  const [text, setText] = useState('');
  const [scope, setScope] = useState<'day' | 'week'>('day');
  const [adding, setAdding] = useState(false);

  const add = async () => {
    const t = text.trim();
    if (!t || adding) return;
    setAdding(true);
    try {
      await invoke('goal_add', { id: newGoalId(Date.now()), text: t, scope });
      setText('');
      book.patch({ error: null });
      host.flash('记下这件小事啦，按你的节奏慢慢做就好～');
    } catch (err) {
      book.patch({ error: errorText(err, '保存失败，请重试') });
    } finally {
      setAdding(false);
    }
  };
  const tick = async (g: Goal, doneNow: boolean) => {
    try {
      const before = snap.totals?.energy ?? 0;
      const reply = await invoke('goal_done', { id: g.id, done: doneNow });
      if (!doneNow) return;
      const gain = Math.max(0, (reply?.totals?.energy ?? before) - before);
      const name = g.text || '这件小事';
      host.flash(gain > 0 ? `「${name}」做到啦，+${gain} 活力，今天可以走远一点～` : `「${name}」做到啦，我替你记下了～`);
      host.celebrate?.({ kind: 'combo', headline: '小事做到啦', detail: g.text || '今天又往前挪了一点', gain });
    } catch (err) {
      book.patch({ error: errorText(err, '保存失败，请重试') });
    }
  };
  const remove = async (g: Goal) => {
    try {
      await invoke('goal_archive', { id: g.id });
    } catch (err) {
      book.patch({ error: errorText(err, '保存失败，请重试') });
    }
  };

  const goalItem = (g: Goal, isDone: boolean) => (
    <li key={g.id} className={isDone ? 'diary-goal is-done' : 'diary-goal'}>
      <label className="diary-goal-check">
        <input type="checkbox" checked={isDone} onChange={() => void tick(g, !isDone)} />
        <span className="diary-goal-text">{g.text}</span>
      </label>
      {!isDone && <span className="diary-goal-scope">{g.scope === 'week' ? '这周' : '今天'}</span>}
      <button type="button" className="diary-link" aria-label={`删除小事 ${g.text}`} onClick={() => void remove(g)}>
        删去
      </button>
    </li>
  );

  const weekNav = (
    <div className="diary-week-nav">
      <button type="button" className="diary-link" onClick={() => book.patch({ weekStart: addDays(start, -7) })}>
        ← 上周
      </button>
      {start !== current && (
        <>
          <button type="button" className="diary-link" onClick={() => book.patch({ weekStart: null })}>
            本周
          </button>
          <button type="button" className="diary-link" onClick={() => book.patch({ weekStart: addDays(start, 7) })}>
            下周 →
          </button>
        </>
      )}
    </div>
  );

  return (
    <div className="diary-spread is-week">
      <section className="diary-leaf-page diary-left">
        {weekNav}
        <header className="diary-head">
          <div className="diary-kicker">这七天的日常</div>
          <h2 className="diary-title">{`${formatKeyMonthDay(start)} — ${formatKeyMonthDay(addDays(start, 6))}`}</h2>
        </header>
        {state.reviewLoading && days.length === 0 && <p className="diary-empty">正在翻看这一周的记录…</p>}
        <dl className="diary-figures">
          <div>
            <dt>本周关怀</dt>
            <dd>{`${careEvents} 次`}</dd>
          </div>
          <div>
            <dt>饮水达标</dt>
            <dd>
              {`${metDays} / 7 天`}
              <small>{`共 ${waterSum} mL`}</small>
            </dd>
          </div>
          <div>
            <dt>电脑活跃</dt>
            <dd>
              {formatMinutes(activeSum)}
              <small>{`最长连续 ${formatMinutes(longest)}`}</small>
            </dd>
          </div>
        </dl>
        {days.length > 0 && (
          <section className="diary-bars" aria-label="每日饮水与用机趋势">
            {days.map((d, i) => {
              const ml = d.waterMl ?? 0;
              const g = d.waterGoalMl ?? goal;
              const activeMs = d.activeMs ?? 0;
              const meta = d.missing
                ? '暂无'
                : `${ml}mL · ${d.careCount ?? 0}次${activeMs >= 60_000 ? ` · ${formatMinutes(activeMs)}` : ''}`;
              return (
                <div key={d.date || i} className="diary-bar-row">
                  <span className="diary-bar-label">{weekBarLabel(i, d.date)}</span>
                  <span className={ml >= g ? 'diary-bar-track is-met' : 'diary-bar-track'} title={`饮水 ${ml} / ${g} mL`}>
                    <span className="diary-bar-fill" style={{ width: `${waterBarPercent(ml, g)}%` }} />
                  </span>
                  <span className="diary-bar-meta">{meta}</span>
                </div>
              );
            })}
          </section>
        )}
        <div className="diary-utility">{host.weeklyPrinter?.(start)}</div>
      </section>
      <section className="diary-leaf-page diary-right">
        <header className="diary-head">
          <div className="diary-kicker">给自己的一件小事</div>
          <h2 className="diary-title">想做的小事</h2>
        </header>
        {host.suggestionCard}
        <div className="diary-goal-add">
          <input
            type="text"
            aria-label="想做的小事"
            maxLength={80}
            placeholder={scope === 'week' ? '写一件这周想为自己做的小事…' : '写一件今天想为自己做的小事…'}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void add();
              }
            }}
          />
          <button type="button" className="btn btn-primary btn-sm" disabled={adding} onClick={() => void add()}>
            加入
          </button>
        </div>
        <div className="diary-scope" role="group" aria-label="这件事想在什么时候做">
          {(['day', 'week'] as const).map((s) => (
            <button key={s} type="button" className={scope === s ? 'diary-pill is-on' : 'diary-pill'} aria-pressed={scope === s} onClick={() => setScope(s)}>
              {s === 'day' ? '今天' : '这周'}
            </button>
          ))}
        </div>
        {done.length === 0 && open.length === 0 ? (
          <p className="diary-empty">这一周还没有写下的小事，比如“今晚早点躺下”或“把桌角理整齐”。</p>
        ) : (
          <>
            {done.length > 0 && (
              <section className="diary-goals" aria-label="这周做到的小事">
                <h3 className="diary-goals-title">这周做到的小事</h3>
                <ul>{done.map((g) => goalItem(g, true))}</ul>
              </section>
            )}
            {open.length > 0 && (
              <section className="diary-goals" aria-label="还留着的">
                <h3 className="diary-goals-title">还留着的</h3>
                <ul>{open.map((g) => goalItem(g, false))}</ul>
              </section>
            )}
          </>
        )}
        {(review?.reflections?.length ?? 0) > 0 && (
          <section className="diary-week-notes" aria-label="本周留下的句子与心情章">
            <h3 className="diary-goals-title">本周留下的句子与心情章</h3>
            <ul>
              {review!.reflections!.map((r) => (
                <li key={r.id ?? r.date}>{`${formatKeyMonthDay(r.date)}${r.mood ? ` · ${moodLabel(r.mood)}` : ''}：“${r.text}”`}</li>
              ))}
            </ul>
          </section>
        )}
      </section>
    </div>
  );
}
