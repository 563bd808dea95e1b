// The records sheet at the back of the book: every care record as a paper strip, with
// back-fill, correction (the old version stays as a pencil mark) and removal.
import { useCallback, useMemo, useRef, useState } from 'react';
import type { CareEvent, CareType, Snapshot } from '../types';
import { useApp } from '../state/AppProvider';
import type { CommandArgs, CommandName } from '../bridge/commands';
import { errorText } from '../lib/errors';
import { formatMinutes, formatMonthDayClock } from '../lib/dates';
import { assetUrl } from '../assets';
import { CARE_TYPES } from '../care/vocabulary';
import type { HistoryIndex } from './history';
import { STAMP_ART } from './DaySpread';
import {
  KIND_NAMES,
  QUICK_TIMES,
  backfillArgs,
  coasters,
  cupSize,
  kindTitle,
  pageOf,
  recordStamp,
  reviseArgs,
  revisionKinds,
  sourceLabel,
  toLocalInput,
  typesOf,
} from './logic';

type Filter = 'all' | CareType;
const FILTERS: { value: Filter; label: string }[] = [
  { value: 'all', label: '全部' },
  { value: 'water', label: '喝水' },
  { value: 'eyes', label: '远眺' },
  { value: 'movement', label: '活动' },
];

interface Props {
  snap: Snapshot;
  history: HistoryIndex;
  recordToOpen: string | null;
  onBackup(): void;
}

function Icon({ e }: { e: Pick<CareEvent, 'types'> }) {
  return <img className="records-icon" src={assetUrl(STAMP_ART[recordStamp(e)])} alt="" aria-hidden="true" />;
}

function KindStamps({ kinds, onToggle }: { kinds: CareType[]; onToggle(t: CareType): void }) {
  return (
    <div className="records-stamps" role="group" aria-label="关怀类型">
      {CARE_TYPES.map((t) => (
        <label key={t} className={kinds.includes(t) ? 'records-stamp is-on' : 'records-stamp'}>
          <input type="checkbox" checked={kinds.includes(t)} onChange={() => onToggle(t)} />
          <img src={assetUrl(STAMP_ART[t])} alt="" aria-hidden="true" />
          {KIND_NAMES[t]}
        </label>
      ))}
    </div>
  );
}

/** The page as last shown while it holds the same strips, so that they are not drawn again. */
function useSamePage<T>(next: { items: T[]; page: number; pages: number }) {
  const ref = useRef(next);
  const prev = ref.current;
  const same =
    prev.page === next.page &&
    prev.pages === next.pages &&
    prev.items.length === next.items.length &&
    prev.items.every((e, i) => e === next.items[i]);
  if (!same) ref.current = next;
  return ref.current;
}

const toggled = (list: CareType[], t: CareType) => (list.includes(t) ? list.filter((x) => x !== t) : [...list, t]);

export function RecordsSheet({ snap, history, recordToOpen, onBackup }: Props) {
  const { invoke, toast } = useApp();
  const now = snap.now;
  const cup = cupSize(snap.settings);

  const [filter, setFilter] = useState<Filter>('all');
  const [page, setPage] = useState(1);
  const [selected, setSelected] = useState<string | null>(recordToOpen);
  const [panel, setPanel] = useState(false);
  const [kinds, setKinds] = useState<CareType[]>(['water']);
  const [time, setTime] = useState('');
  const [amount, setAmount] = useState(String(cup));
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [editKinds, setEditKinds] = useState<CareType[]>([]);
  const [editTime, setEditTime] = useState('');
  const [editAmount, setEditAmount] = useState('');
  const [editNote, setEditNote] = useState('');
  const [asking, setAsking] = useState(false);

  // The opener may name another record while the sheet stays mounted.
  const [opened, setOpened] = useState(recordToOpen);
  if (opened !== recordToOpen) {
    setOpened(recordToOpen);
    setSelected(recordToOpen);
    setEditing(false);
    setAsking(false);
  }

  // A tap that adds a record elsewhere in the history leaves the page of strips as it was.
  const shown = useSamePage(pageOf(history.newest(filter), page));
  const record = useMemo(() => (selected ? history.byId(selected) : null), [history, selected]);

  /** Runs one of the three record commands; refused while another runs. */
  const run = async <C extends CommandName>(command: C, args: CommandArgs<C>): Promise<boolean> => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    try {
      await invoke(command, args);
      setError(null);
      return true;
    } catch (err) {
      setError(errorText(err, '操作失败，请重试') || '操作失败，请重试');
      return false;
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const togglePanel = () => {
    setPanel((p) => !p);
    setSelected(null);
    setError(null);
    setTime(toLocalInput(now - 30 * 60_000));
  };

  const submitBackfill = async () => {
    if (busyRef.current) return;
    const r = backfillArgs(kinds, time, amount, note, now);
    if ('error' in r) {
      setError(r.error);
      return;
    }
    if (await run('create_backfill', r.args)) {
      setPanel(false);
      setNote('');
      toast('已轻轻补记进小册', 'success');
    }
  };

  const startEdit = (e: CareEvent) => {
    setEditKinds(typesOf(e));
    setEditTime(toLocalInput(e.startTime));
    setEditAmount(e.amountMl != null ? String(e.amountMl) : '');
    setEditNote(e.note ?? '');
    setError(null);
    setEditing(true);
  };

  const saveEdit = async (e: CareEvent) => {
    if (busyRef.current) return;
    const r = reviseArgs(e, editKinds, editTime, editAmount, editNote);
    if ('error' in r) {
      setError(r.error);
      return;
    }
    if (await run('revise_event', r.args)) {
      setEditing(false);
      toast('已更新这条记录，原来的版本保留在更正痕里', 'success');
    }
  };

  const remove = async (e: CareEvent) => {
    if (await run('delete_event', { id: e.id })) {
      setSelected(null);
      setAsking(false);
      toast('已从记录里轻轻抹掉这条', 'success');
    }
  };

  const select = useCallback((id: string | null) => {
    setSelected(id);
    setEditing(false);
    setAsking(false);
    setError(null);
  }, []);

  // A snapshot a second must not redraw the strips while the records stay the same.
  const strips = useMemo(
    () =>
      shown.items.length === 0 ? (
        <p className="diary-empty">还没有这一类的纸条。喝口水、看看远处或走动一下，这里就会慢慢厚起来。</p>
      ) : (
        <ul className="records-list">
          {shown.items.map((e) => (
            <li key={e.id}>
              <button type="button" className="records-strip" onClick={() => select(e.id)}>
                <Icon e={e} />
                <span className="records-strip-title">{`${kindTitle(e.types)}${e.amountMl != null ? ` · ${e.amountMl} ml` : ''}`}</span>
                <span className="records-strip-date">{`${formatMonthDayClock(e.startTime)}${e.note ? ` · “${e.note}”` : ''}`}</span>
                <span className="records-strip-source">{sourceLabel(e)}</span>
                {(e.revisions?.length ?? 0) > 0 && <span className="records-strip-mark">✏️ 已更正</span>}
              </button>
            </li>
          ))}
        </ul>
      ),
    [shown, select],
  );

  const errorLine = error && (
    <p className="scene-error" role="alert">
      {error}
    </p>
  );

  return (
    <div className="records-sheet">
      <header className="records-head">
        <h2 className="records-title">完整记录与导出</h2>
        <span className="records-count">{`共 ${history.count} 条真实记录`}</span>
        <p className="records-line">这里安静收着每一次喝水、远眺与活动的纸条。可以随时补记、更正或去备份导出，只存在你的这台电脑里。</p>
      </header>

      <div className="records-stampbar">
        <div className="records-filters" role="group" aria-label="按关怀类型筛选">
          {FILTERS.map((f) => (
            <button
              key={f.value}
              type="button"
              className={filter === f.value ? 'diary-pill is-on' : 'diary-pill'}
              aria-pressed={filter === f.value}
              onClick={() => {
                setFilter(f.value);
                setPage(1);
              }}
            >
              {f.label}
            </button>
          ))}
        </div>
        <button type="button" className="btn btn-secondary btn-sm" onClick={togglePanel}>
          {panel ? '收起补记' : '补记一笔'}
        </button>
        <button type="button" className="btn btn-ghost btn-sm" onClick={onBackup}>
          导出 / 备份
        </button>
      </div>

      {panel && (
        <section className="records-panel" aria-label="补记一次关怀">
          <h3 className="records-panel-title">补记一笔刚才或早些时候的照顾</h3>
          <KindStamps kinds={kinds} onToggle={(t) => setKinds((k) => toggled(k, t))} />
          <div className="records-chips" role="group" aria-label="⏱️ 拨一下怀表快选时间">
            {QUICK_TIMES.map((q) => {
              const value = toLocalInput(now - q.minutes * 60_000);
              return (
                <button key={q.minutes} type="button" className={time === value ? 'diary-pill is-on' : 'diary-pill'} aria-pressed={time === value} onClick={() => setTime(value)}>
                  {q.label}
                </button>
              );
            })}
          </div>
          <label className="field">
            <span className="field-label">大概是什么时候</span>
            <input type="datetime-local" value={time} onChange={(e) => setTime(e.target.value)} />
          </label>
          {kinds.includes('water') && (
            <>
              <div className="records-coasters" role="group" aria-label="补记快捷杯量">
                {coasters(cup).map((c) => (
                  <button key={c.ml} type="button" className={amount === String(c.ml) ? 'diary-pill is-on' : 'diary-pill'} onClick={() => setAmount(String(c.ml))}>
                    {c.label}
                  </button>
                ))}
              </div>
              <label className="field">
                <span className="field-label">水量（毫升）</span>
                <input type="number" min={50} max={2000} step={50} value={amount} onChange={(e) => setAmount(e.target.value)} />
              </label>
            </>
          )}
          <label className="field">
            <span className="field-label">备忘一句（可选）</span>
            <input type="text" maxLength={120} placeholder="比如：刚开完会喝了杯温水" value={note} onChange={(e) => setNote(e.target.value)} />
          </label>
          {!record && errorLine}
          <div className="records-actions">
            <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void submitBackfill()}>
              {busy ? '记下中…' : '夹进小册'}
            </button>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => setPanel(false)}>
              取消
            </button>
          </div>
        </section>
      )}

      {record ? (
        <section className="records-detail" aria-label="记录详情与更正">
          <div className="records-detail-head">
            <Icon e={record} />
            <h3 className="records-detail-title">{kindTitle(record.types)}</h3>
            <button type="button" className="diary-link" onClick={() => select(null)}>
              回记录纸条
            </button>
          </div>
          {editing ? (
            <div className="records-edit">
              <KindStamps kinds={editKinds} onToggle={(t) => setEditKinds((k) => toggled(k, t))} />
              <label className="field">
                <span className="field-label">发生时间</span>
                <input type="datetime-local" value={editTime} onChange={(e) => setEditTime(e.target.value)} />
              </label>
              {editKinds.includes('water') && (
                <label className="field">
                  <span className="field-label">水量（毫升，留空则不计毫升）</span>
                  <input type="number" min={50} max={2000} step={50} value={editAmount} onChange={(e) => setEditAmount(e.target.value)} />
                </label>
              )}
              <label className="field">
                <span className="field-label">备注</span>
                <input type="text" maxLength={120} value={editNote} onChange={(e) => setEditNote(e.target.value)} />
              </label>
              {errorLine}
              <div className="records-actions">
                <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void saveEdit(record)}>
                  {busy ? '保存中…' : '保存更正'}
                </button>
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => setEditing(false)}>
                  取消
                </button>
              </div>
            </div>
          ) : (
            <div className="records-view">
              <div className="records-tags">
                <span className="records-tag">
                  {`🗓️ ${formatMonthDayClock(record.startTime)}${record.durationMs ? ` · 持续 ${formatMinutes(record.durationMs)}` : ''}${
                    record.amountMl != null ? ` · ${record.amountMl} ml` : ''
                  }`}
                </span>
                <span className="records-tag">{`🔖 ${sourceLabel(record)}`}</span>
              </div>
              {record.note && <p className="records-note">{`“${record.note}”`}</p>}
              {(record.revisions?.length ?? 0) > 0 && (
                <div className="records-revisions">
                  <div className="records-revisions-head">{`✏️ 页边铅笔更正痕（${record.revisions!.length} 次）`}</div>
                  <ul>
                    {record.revisions!.map((r, i) => (
                      <li key={i}>{`${formatMonthDayClock(r.at)} 前曾记为：${revisionKinds(r.types)}（${formatMonthDayClock(r.startTime ?? r.at)}）`}</li>
                    ))}
                  </ul>
                </div>
              )}
              {errorLine}
              {asking ? (
                <div className="records-ask">
                  <span>确定删掉这条记录吗？</span>
                  <button type="button" className="btn btn-danger btn-sm" disabled={busy} onClick={() => void remove(record)}>
                    确认抹掉
                  </button>
                  <button type="button" className="btn btn-ghost btn-sm" onClick={() => setAsking(false)}>
                    留着吧
                  </button>
                </div>
              ) : (
                <div className="records-actions">
                  <button type="button" className="btn btn-secondary btn-sm" onClick={() => startEdit(record)}>
                    更正这条
                  </button>
                  <button type="button" className="btn btn-ghost btn-sm" onClick={() => setAsking(true)}>
                    抹掉
                  </button>
                </div>
              )}
            </div>
          )}
        </section>
      ) : (
        <section className="records-strips" aria-label="关怀记录纸条">
          {strips}
          {shown.pages > 1 && (
            <nav className="records-pager" aria-label="纸条翻页">
              <button type="button" className="diary-link" disabled={shown.page <= 1} onClick={() => setPage(shown.page - 1)}>
                较新的纸条
              </button>
              <span className="records-pager-at">{`第 ${shown.page} / ${shown.pages} 页`}</span>
              <button type="button" className="diary-link" disabled={shown.page >= shown.pages} onClick={() => setPage(shown.page + 1)}>
                更早的纸条
              </button>
            </nav>
          )}
          {!panel && errorLine}
        </section>
      )}
    </div>
  );
}
