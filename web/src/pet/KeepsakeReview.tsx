// A keepsake looked at closely (by the mat and in the diary's keepsake page): a postcard
// with two sides or the souvenir's art, the hand-drawn map of a forest find, the story it
// came from; and placing one by the mat.
import { useState } from 'react';
import { useApp } from '../state/AppProvider';
import { assetUrl } from '../assets';
import { JourneyMap } from '../diary/JourneyMap';
import { formatMonthDayClock } from '../lib/dates';
import { errorText } from '../lib/errors';
import type { JourneyRecord, KeepsakeItem, Snapshot } from '../types';
import { souvenirArt } from './souvenir';

/** The journey or stage experience a keepsake came from (journeys first). */
export function sourceJourney(snap: Pick<Snapshot, 'growth'>, item: KeepsakeItem): JourneyRecord | null {
  if (!item.sourceId) return null;
  const g = snap.growth;
  return g?.journeys?.find((j) => j.id === item.sourceId) ?? g?.stageExperiences?.find((j) => j.id === item.sourceId) ?? null;
}

export function KeepsakeReview({ item, snap, nickname }: { item: KeepsakeItem; snap: Pick<Snapshot, 'growth'>; nickname: string }) {
  const [back, setBack] = useState(false);
  const [story, setStory] = useState(false);
  const [map, setMap] = useState(false);
  const collection = snap.growth?.collection ?? [];
  const source = item.sourceId ? collection.find((c) => c.id === `disc_${item.sourceId}`) : undefined;
  const journey = sourceJourney(snap, item);
  const postcard = item.id.includes('home');
  const art = souvenirArt(item.id);
  const front = (journey && assetUrl(`${journey.id}.webp`)) || assetUrl('home_window.webp');
  const lastStep = Math.max(0, (journey?.stepCount ?? 1) - 1);
  return (
    <div className="keepsake-review">
      {postcard ? (
        <div className={back ? 'scene-postcard is-back' : 'scene-postcard'}>
          {back ? (
            <>
              <span className="scene-postcard-kicker">背面的字</span>
              <p>{item.text}</p>
            </>
          ) : (
            <>
              <img src={front || undefined} alt="" />
              <span>收件人：{nickname}</span>
            </>
          )}
          <button type="button" className="scene-link" onClick={() => setBack((b) => !b)}>
            {back ? '翻回正面' : '翻一面'}
          </button>
        </div>
      ) : (
        <div className="scene-keepsake">
          {art ? <img src={assetUrl(art) || undefined} alt="" /> : <Pebble />}
          <p>{item.text}</p>
        </div>
      )}
      {item.id.includes('forest') && journey && (
        <div className="scene-keepsake-map">
          <button type="button" className="scene-link" aria-expanded={map} onClick={() => setMap((m) => !m)}>
            {map ? '收起手绘地图' : '展开手绘地图'}
          </button>
          {map && (
            <>
              <JourneyMap id={journey.id} step={lastStep} label={journey.place || journey.title || undefined} />
              {(journey.trail?.length ?? 0) > 0 && (
                <ol className="scene-keepsake-trail">
                  {journey.trail!.map((note, i) => (
                    <li key={i}>{note}</li>
                  ))}
                </ol>
              )}
            </>
          )}
        </div>
      )}
      {source && (
        <div className="scene-keepsake-story">
          <button type="button" className="scene-link" aria-expanded={story} onClick={() => setStory((s) => !s)}>
            {story ? '收起当时的故事' : '翻看当时的故事'}
          </button>
          {story && (
            <div>
              <strong>{source.title}</strong>
              <p>{source.text}</p>
              {typeof source.at === 'number' && <span className="caption">{formatMonthDayClock(source.at)}</span>}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

/**
 * Placing a keepsake by the mat: with another item there, asks first. `onPlaced` closes
 * the dialog holding it and flashes the line.
 */
export function KeepsakePlacing({ item, snap, onPlaced }: { item: KeepsakeItem; snap: Pick<Snapshot, 'growth' | 'displayCollectionId'>; onPlaced(text: string): void }) {
  const { invoke } = useApp();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shownId = snap.displayCollectionId ?? null;
  const shown = shownId ? (snap.growth?.collection ?? []).find((c) => c.id === shownId) : undefined;
  const place = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await invoke('set_display_item', { id: item.id });
      setAsking(false);
      onPlaced('嘿嘿，已经摆在垫子边啦，低头就能瞧见～');
    } catch (err) {
      setError(errorText(err, '保存失败，请重试'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="keepsake-placing">
      {asking ? (
        <>
          <p>{`垫边已经放着${shown?.title || '一件东西'}，要换成${item.title ?? ''}吗？`}</p>
          <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void place()}>
            换这件
          </button>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => setAsking(false)}>
            先不换
          </button>
        </>
      ) : (
        <button
          type="button"
          className="btn btn-secondary btn-sm"
          disabled={busy}
          onClick={() => (shownId && shownId !== item.id ? setAsking(true) : void place())}
        >
          摆在垫子边
        </button>
      )}
      {error && (
        <p className="dialog-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function Pebble() {
  return (
    <svg className="scene-pebble-art" viewBox="0 0 100 70" aria-hidden="true">
      <ellipse cx="50" cy="38" rx="42" ry="28" fill="#b9b4ab" />
      <path d="M22 30 Q40 14 66 20" stroke="#e4e0d8" strokeWidth="5" fill="none" strokeLinecap="round" />
    </svg>
  );
}
