// "纪念夹页": the otter's growth and shared little tasks on the left; keepsakes and
// journey letters on the right (overview, one keepsake, or one letter read page by page).
import { useState } from 'react';
import type { JourneyRecord, KeepsakeItem } from '../types';
import { useApp } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import { formatMonthDayClock } from '../lib/dates';
import { assetUrl } from '../assets';
import type { BookProps } from './book';
import { CHAPTERS, STAGE_LINES, STAGE_NAMES, letterPlace, letterStatus, letterStep } from './logic';
import { JourneyMap } from './JourneyMap';
import { StageArt, growthOf, recordFromReply } from './StageCard';

/** Souvenir picture: "disc_x" reads as "souv_x"; an unknown id is a grey pebble. */
function SouvenirArt({ id }: { id: string | null | undefined }) {
  const name = !id ? 'souv_trip_river' : id.startsWith('disc_') ? `souv_${id.slice(5)}` : id;
  const url = assetUrl(`${name}.webp`) || assetUrl(`${name}.png`);
  if (url) return <img className="keepsake-art" src={url} alt="" aria-hidden="true" />;
  return (
    <svg className="keepsake-art is-pebble" viewBox="0 0 64 48" aria-hidden="true">
      <ellipse cx="32" cy="26" rx="24" ry="16" fill="#A9A39A" />
      <path d="M18 20 Q26 12 38 14" stroke="#E4E0D8" strokeWidth="3" fill="none" strokeLinecap="round" />
    </svg>
  );
}

export function KeepsakePage({ snap, book, host }: BookProps) {
  const { invoke } = useApp();
  const growth = growthOf(snap);
  const totals = snap.totals ?? {};
  const stage = Math.trunc(totals.stage ?? 0);
  const away = !!snap.travel?.active;
  const collection = growth.collection ?? [];
  const displayedId = (snap.displayCollectionId as string | null | undefined) ?? null;
  const displayed = collection.find((c) => c.id === displayedId) ?? null;
  const [busy, setBusy] = useState(false);
  const [letterError, setLetterError] = useState<string | null>(null);
  const [held, setHeld] = useState<Record<string, JourneyRecord>>({});

  const journeys = growth.journeys ?? [];
  const journeyOf = (id: string | null) => (id ? held[id] ?? journeys.find((j) => j.id === id) ?? null : null);
  const letter = journeyOf(book.state.journeyId);
  const keepsake = collection.find((c) => c.id === book.state.keepsakeId) ?? null;

  const openLetter = async (j: JourneyRecord) => {
    if (!j.unlocked || busy) return;
    setLetterError(null);
    book.patch({ journeyId: j.id, keepsakeId: null });
    if (j.started || j.completed) return;
    setBusy(true);
    try {
      const reply = await invoke('journey_start', { id: j.id });
      const next = recordFromReply(reply, j.id, j);
      if (next) setHeld((h) => ({ ...h, [j.id]: next }));
    } catch (err) {
      setLetterError(errorText(err, '保存失败，请重试'));
    } finally {
      setBusy(false);
    }
  };

  const advanceLetter = async (j: JourneyRecord, choice: number | null) => {
    if (busy) return;
    const hasChoices = (j.choices?.length ?? 0) > 0;
    if (hasChoices && choice == null) {
      setLetterError('先选一个想翻看的方向吧～');
      return;
    }
    setBusy(true);
    try {
      const reply = await invoke('journey_advance', { id: j.id, choice: hasChoices ? choice : null });
      const next = recordFromReply(reply, j.id, j);
      if (next) setHeld((h) => ({ ...h, [j.id]: next }));
      setLetterError(null);
    } catch (err) {
      setLetterError(errorText(err, '保存失败，请重试'));
    } finally {
      setBusy(false);
    }
  };

  const collectBack = async () => {
    try {
      await invoke('set_display_item', { id: null });
      book.patch({ keepsakeId: null, journeyId: null });
      host.closeQuietly();
      host.flash('帮你妥妥收进小篮子里啦，想摆出来随时跟我说～');
    } catch (err) {
      book.patch({ error: errorText(err, '操作失败，请重试') });
    }
  };

  const back = (
    <button
      type="button"
      className="diary-link"
      onClick={() => {
        setLetterError(null);
        book.patch({ journeyId: null, keepsakeId: null });
      }}
    >
      ← 返回纪念夹页
    </button>
  );

  let right;
  if (letter) {
    const s = letterStep(letter);
    const count = letter.stepCount ?? 0;
    const place = letterPlace(letter, s);
    const souvenir = collection.find((c) => c.id === `souv_${letter.id}`) ?? null;
    const last = s >= count - 1;
    right = (
      <div className="keepsake-letter">
        <div className="diary-records-head">
          {back}
          <span className="diary-records-kicker">{letter.completed ? '本章已读完' : `第 ${s + 1} / ${count} 页`}</span>
        </div>
        <h2 className="diary-title">{letter.title ?? ''}</h2>
        <JourneyMap
          id={letter.id}
          step={letter.completed ? Math.max(0, count - 1) : s}
          label={letter.completed ? letterPlace(letter, Math.max(0, count - 1)) : place}
        />
        {letter.completed ? (
          <>
            <p className="keepsake-passage">{letter.result || '这一章翻到尾页啦，暖意留在书页间。'}</p>
            {souvenir && (
              <div className="keepsake-souvenir">
                <SouvenirArt id={souvenir.id} />
                <span>{`夹在书页里的纪念物 · ${souvenir.title ?? ''}`}</span>
                <p>{souvenir.text ?? ''}</p>
              </div>
            )}
            <div className="diary-actions">
              {souvenir && souvenir.id !== displayedId && host.keepsakePlacing?.(souvenir)}
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => book.patch({ journeyId: null })}>
                收好信笺
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="keepsake-passage">{letter.prompt || letter.summary || ''}</p>
            {letterError && (
              <p className="scene-error" role="alert">
                {letterError}
              </p>
            )}
            <div className="diary-actions">
              {(letter.choices?.length ?? 0) > 0 ? (
                letter.choices!.map((c, i) => (
                  <button key={i} type="button" className="btn btn-secondary btn-sm" autoFocus={i === 0} disabled={busy} onClick={() => void advanceLetter(letter, i)}>
                    {c}
                  </button>
                ))
              ) : (
                <button type="button" className="btn btn-secondary btn-sm" disabled={busy} onClick={() => void advanceLetter(letter, null)}>
                  {last ? '读完这一章' : '翻到下一页'}
                </button>
              )}
            </div>
          </>
        )}
      </div>
    );
  } else if (keepsake) {
    const isSouvenir = !!keepsake.souvenir;
    right = (
      <div className="keepsake-detail">
        <div className="diary-records-head">
          {back}
          <span className="diary-records-kicker">{keepsake.at != null ? formatMonthDayClock(keepsake.at) : ''}</span>
        </div>
        <h2 className="diary-title">{keepsake.title ?? ''}</h2>
        {isSouvenir ? host.keepsakeReview?.(keepsake) : <p className="keepsake-passage">{keepsake.text ?? ''}</p>}
        <div className="diary-actions">
          {isSouvenir && keepsake.id !== displayedId && host.keepsakePlacing?.(keepsake)}
          {keepsake.id === displayedId && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => void collectBack()}>
              收回夹页
            </button>
          )}
        </div>
      </div>
    );
  } else {
    const letters = journeys.filter((j) => j.unlocked || j.completed);
    right = (
      <div className="keepsake-overview">
        <header className="diary-head">
          <div className="diary-kicker">夹在书页里的小物与信笺</div>
          <h2 className="diary-title">{displayed ? `草地垫边正摆着：${displayed.title ?? ''}` : '留给纪念物的空白夹页'}</h2>
          {displayed && (
            <button type="button" className="diary-link" onClick={() => void collectBack()}>
              收回夹页
            </button>
          )}
        </header>
        {collection.length === 0 && letters.length === 0 ? (
          <div className="keepsake-empty">
            <img src={assetUrl('otter-read.png')} alt="" aria-hidden="true" />
            <p>这一页先留着空白，等我们一起做完左页的成长小事，晒暖的鹅卵石、小杯垫和旧日信笺就会慢慢贴满这里。</p>
          </div>
        ) : (
          <>
            {collection.length > 0 && (
              <ul className="keepsake-stickers">
                {collection.map((c: KeepsakeItem) => (
                  <li key={c.id}>
                    <button type="button" className="keepsake-sticker" onClick={() => book.patch({ keepsakeId: c.id, journeyId: null })}>
                      {c.souvenir ? <SouvenirArt id={c.id} /> : <img className="keepsake-art" src={assetUrl('prop-path-note.png')} alt="" aria-hidden="true" />}
                      <span className="keepsake-sticker-title">{c.title ?? ''}</span>
                      <span className="keepsake-sticker-state">{c.id === displayedId ? '已摆在垫边' : '点击细看'}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {letters.length > 0 && (
              <section className="keepsake-letters" aria-label="已解锁的旧日信笺">
                {letters.map((j) => {
                  const shown = held[j.id] ?? j;
                  return (
                    <button key={j.id} type="button" className="keepsake-envelope" disabled={!j.unlocked} onClick={() => void openLetter(shown)}>
                      <span className="keepsake-envelope-chapter">{CHAPTERS[j.id]?.name ?? j.place ?? ''}</span>
                      <span className="keepsake-envelope-title">{j.title ?? ''}</span>
                      <span className="keepsake-envelope-status">{letterStatus(shown)}</span>
                    </button>
                  );
                })}
              </section>
            )}
          </>
        )}
      </div>
    );
  }

  const experiences = (growth.stageExperiences ?? []).filter((e) => e.unlocked || e.completed);
  return (
    <div className="diary-spread is-keepsakes">
      <section className="diary-leaf-page diary-left" aria-label="成长贴纸与瞬间">
        <header className="diary-head">
          <h2 className="diary-title">{totals.stageName ?? STAGE_NAMES[Math.min(4, Math.max(0, stage))]}</h2>
          <div className="diary-postmark">{`累计活力 ${totals.energy ?? 0}`}</div>
        </header>
        <ol className="growth-dots" aria-label="成长阶段">
          {STAGE_NAMES.map((name, i) => (
            <li key={name} className={`growth-dot is-${i < stage ? 'done' : i === stage ? 'now' : 'future'}`}>
              {name}
            </li>
          ))}
        </ol>
        <div className="growth-polaroids">
          {experiences.map((e) => {
            const text = e.completed ? STAGE_LINES[e.id] ?? e.summary ?? '' : e.summary ?? '';
            return (
              <div key={e.id} className="growth-polaroid">
                <span className="growth-tape" aria-hidden="true" />
                <StageArt e={e} />
                <h3 className="growth-polaroid-title">{e.title ?? ''}</h3>
                <p className="growth-polaroid-text">{text}</p>
                {!e.completed && (
                  <button type="button" className="btn btn-secondary btn-sm" disabled={away || busy} onClick={() => host.openStage(e.id)}>
                    {away ? '等它回来' : e.started ? '接着一起做' : '一起做'}
                  </button>
                )}
              </div>
            );
          })}
        </div>
        {growth.nextPreview && <p className="growth-next">{growth.nextPreview}</p>}
      </section>
      <section className="diary-leaf-page diary-right">{right}</section>
    </div>
  );
}
