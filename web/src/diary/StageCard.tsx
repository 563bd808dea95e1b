// A stage experience told in a few steps, as a speech card over the scene. Progress is
// native; the card shows the record from each reply (falling back to the one it had).
import { useEffect, useRef, useState } from 'react';
import type { GrowthBlock, JourneyRecord, KeepsakeItem, Snapshot } from '../types';
import { useApp } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import { assetUrl } from '../assets';
import { STAGE_LINES, stageLit } from './logic';

export function growthOf(snap: Snapshot | null | undefined): GrowthBlock {
  return (snap?.growth ?? {}) as GrowthBlock;
}

/** The record with this id from a reply's growth block, else the fallback. */
export function recordFromReply(reply: unknown, id: string, fallback: JourneyRecord | null): JourneyRecord | null {
  const g = growthOf(reply as Snapshot | null);
  return g.journeys?.find((j) => j.id === id) ?? g.stageExperiences?.find((j) => j.id === id) ?? fallback;
}

export function StageArt({ e }: { e: Pick<JourneyRecord, 'id' | 'completed' | 'step'> }) {
  const lit = stageLit(e);
  const known = /^stage_[0-4]$/.test(e.id);
  const cls = ['stage-art', lit && 'is-lit', e.id === 'stage_3' && lit && 'has-glow'].filter(Boolean).join(' ');
  if (!known) return <div className="stage-art is-plain" aria-hidden="true" />;
  return (
    <div className={cls} aria-hidden="true">
      <img src={assetUrl(`${e.id}.webp`)} alt="" />
      {e.id === 'stage_3' && lit && <span className="stage-art-glow" />}
    </div>
  );
}

interface Props {
  snap: Snapshot;
  id: string;
  /** Closes the card; focus goes back to its opener. */
  onClose(): void;
  /** Closes the card and opens the book's keepsake page on an item. */
  onShowKeepsake(item: KeepsakeItem | null): void;
}

export function StageCard({ snap, id, onClose, onShowKeepsake }: Props) {
  const { invoke } = useApp();
  const fromSnap = growthOf(snap).stageExperiences?.find((e) => e.id === id) ?? null;
  const [held, setHeld] = useState<JourneyRecord | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [retry, setRetry] = useState(false);
  const record = held ?? fromSnap;
  const ref = useRef<HTMLDivElement>(null);
  const [view, setView] = useState(0);

  const open = async () => {
    if (busy) return;
    setError(null);
    setRetry(false);
    const e = held ?? fromSnap;
    if (!e || e.started || e.completed) return;
    setBusy(true);
    try {
      const reply = await invoke('journey_start', { id });
      setHeld(recordFromReply(reply, id, e));
    } catch (err) {
      setError(errorText(err, '保存失败，请重试'));
      setRetry(true);
    } finally {
      setBusy(false);
      setView((v) => v + 1);
    }
  };

  // Opening runs once per card.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void open();
  });

  // Focus the marked control after the view changes, unless focus is already inside.
  useEffect(() => {
    const t = setTimeout(() => {
      const root = ref.current;
      if (!root || root.contains(document.activeElement)) return;
      (root.querySelector<HTMLElement>('[data-autofocus]') ?? root.querySelector<HTMLElement>('button:not([disabled])'))?.focus();
    }, 20);
    return () => clearTimeout(t);
  }, [view, record?.step, record?.completed]);

  const advance = async (choice: number | null) => {
    if (busy || !record) return;
    const hasChoices = (record.choices?.length ?? 0) > 0;
    if (hasChoices && choice == null) {
      setError('先做一个选择');
      return;
    }
    setBusy(true);
    try {
      const reply = await invoke('journey_advance', { id, choice: hasChoices ? choice : null });
      setHeld(recordFromReply(reply, id, record));
      setError(null);
    } catch (err) {
      setError(errorText(err, '保存失败，请重试'));
    } finally {
      setBusy(false);
      setView((v) => v + 1);
    }
  };

  const souvenirItem = () =>
    growthOf(snap).collection?.find((c) => !!c.souvenir && c.sourceId === id) ?? null;

  return (
    <div className="scene-card stage-card" role="dialog" aria-modal="true" aria-label={record?.title ?? '成长小事'} ref={ref}>
      <h2 className="stage-card-title">{record?.title ?? ''}</h2>
      {record && <StageArt e={record} />}
      {retry ? (
        <>
          <p className="scene-error" role="alert">
            {error}
          </p>
          <div className="stage-card-actions">
            <button type="button" className="btn btn-primary btn-sm" onClick={() => void open()}>
              再试一次
            </button>
            <button type="button" className="btn btn-ghost btn-sm" onClick={onClose}>
              先合上
            </button>
          </div>
        </>
      ) : record?.completed ? (
        <>
          {record.result && <p className="stage-card-text">{record.result}</p>}
          {STAGE_LINES[id] && <p className="stage-card-line">{STAGE_LINES[id]}</p>}
          <p className="stage-card-note">{`「${record.souvenir ?? ''}」已经夹进日记本的纪念夹页里，随时可以摆到垫子边。`}</p>
          <div className="stage-card-actions">
            <button type="button" className="btn btn-primary btn-sm" data-autofocus onClick={onClose}>
              收进日记本
            </button>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => onShowKeepsake(souvenirItem())}>
              去看看纪念物
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="stage-card-text">{record?.prompt || '我正等着和你一起做呢～'}</p>
          {error && (
            <p className="scene-error" role="alert">
              {error}
            </p>
          )}
          <div className="stage-card-actions">
            {(record?.choices?.length ?? 0) > 0 ? (
              record!.choices!.map((c, i) => (
                <button key={i} type="button" className="btn btn-secondary btn-sm" data-autofocus={i === 0 ? true : undefined} disabled={busy} onClick={() => void advance(i)}>
                  {c}
                </button>
              ))
            ) : (
              <button type="button" className="btn btn-secondary btn-sm" disabled={busy || !record} onClick={() => void advance(null)}>
                接着往下看
              </button>
            )}
          </div>
        </>
      )}
    </div>
  );
}
