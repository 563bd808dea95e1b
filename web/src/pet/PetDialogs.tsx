// The otter's own speech cards: the pet dialog with the day's wish, the name plate and
// the keepsake by the mat.
import { useState } from 'react';
import { assetUrl } from '../assets';
import { formatMonthDayClock, graphemeCount } from '../lib/dates';
import type { KeepsakeItem } from '../types';
import { souvenirArt } from './souvenir';

export const NAME_TYPED_MAX = 32;
export const NAME_MAX = 16;

/** Cuts typed text to 32 code points (a UTF-16 limit would split emoji). */
export function clipName(text: string): string {
  const cps = [...text];
  return cps.length > NAME_TYPED_MAX ? cps.slice(0, NAME_TYPED_MAX).join('') : text;
}

export function nameTooLong(text: string): boolean {
  return graphemeCount(text.trim()) > NAME_MAX;
}

export function PetDialog({
  nickname,
  away,
  weatherLine,
  wish,
  busy,
  onWish,
  onRub,
  onDiary,
  onLeave,
}: {
  nickname: string;
  away: boolean;
  weatherLine: string | null;
  wish: string | null;
  busy: boolean;
  onWish(yes: boolean): void;
  onRub(): void;
  onDiary(): void;
  onLeave(): void;
}) {
  const line = away
    ? '“我还在外面替你逛呢，垫子先留给你，累了就歇会儿～”'
    : weatherLine
      ? `“${weatherLine}”`
      : '“盯了这么久屏幕，要揉揉我的脑袋喘口气吗？”';
  return (
    <>
      <div className="scene-card-head">
        <img className="scene-card-art" src={assetUrl('portrait-idle.png') || undefined} alt="" />
        <h2 className="scene-card-title">{away ? `${nickname}留的便条` : nickname}</h2>
      </div>
      <p className="scene-card-line">{line}</p>
      {wish && (
        <div className="scene-wish">
          <p className="scene-wish-line">“对了，我今天有个小念头：{wish}，要一起试试吗？”</p>
          <div className="scene-card-actions">
            <button type="button" className="btn btn-secondary btn-sm" disabled={busy} onClick={() => onWish(true)}>
              好呀，一起
            </button>
            <button type="button" className="btn btn-ghost btn-sm" disabled={busy} onClick={() => onWish(false)}>
              改天吧
            </button>
          </div>
        </div>
      )}
      <div className="scene-card-actions">
        <button type="button" className="btn btn-primary" data-autofocus onClick={onRub}>
          揉揉脑袋
        </button>
        <button type="button" className="btn btn-secondary" onClick={onDiary}>
          翻开日记本
        </button>
      </div>
      <button type="button" className="scene-foot-link" onClick={onLeave}>
        <img src={assetUrl('prop-path-note.png') || undefined} alt="" />
        我要离开电脑走走
      </button>
    </>
  );
}

export function NameDialog({
  nickname,
  value,
  setValue,
  busy,
  onSave,
  onCancel,
}: {
  nickname: string;
  value: string;
  setValue(v: string): void;
  busy: boolean;
  onSave(): void;
  onCancel(): void;
}) {
  const shown = value.trim() || nickname;
  return (
    <>
      <div className="scene-name-preview">
        <img className="scene-card-art" src={assetUrl('portrait-idle.png') || undefined} alt="" />
        <span className="scene-name-plate diary-handwriting">{shown}</span>
      </div>
      <label className="scene-name-field">
        <span>刻在木牌上的新名字</span>
        <input type="text" value={value} data-autofocus onChange={(e) => setValue(clipName(e.target.value))} onKeyDown={(e) => e.key === 'Enter' && onSave()} />
      </label>
      <p className="caption">每次你叫我，我都会竖起耳朵听（1–16 个字）</p>
      <div className="scene-card-actions">
        <button type="button" className="btn btn-primary" disabled={busy} onClick={onSave}>
          {busy ? '刻名字中…' : '就叫这个啦'}
        </button>
        <button type="button" className="btn btn-ghost" onClick={onCancel}>
          先不改
        </button>
      </div>
    </>
  );
}

export function KeepsakeDialog({
  item,
  collection,
  nickname,
  busy,
  onKeep,
  onStore,
}: {
  item: KeepsakeItem;
  collection: KeepsakeItem[];
  nickname: string;
  busy: boolean;
  onKeep(): void;
  onStore(): void;
}) {
  const [back, setBack] = useState(false);
  const [story, setStory] = useState(false);
  const source = item.sourceId ? collection.find((c) => c.id === `disc_${item.sourceId}`) : undefined;
  const postcard = item.id.includes('home');
  const art = souvenirArt(item.id);
  return (
    <>
      <h2 className="scene-card-title">{item.title}</h2>
      {postcard ? (
        <div className={back ? 'scene-postcard is-back' : 'scene-postcard'}>
          {back ? (
            <>
              <span className="scene-postcard-kicker">背面的字</span>
              <p>{item.text}</p>
            </>
          ) : (
            <>
              <img src={assetUrl('home_window.webp') || undefined} alt="" />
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
      {source && (
        <div className="scene-keepsake-story">
          <button type="button" className="scene-link" onClick={() => setStory((s) => !s)}>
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
      {typeof item.at === 'number' && <p className="caption">收进时间：{formatMonthDayClock(item.at)}</p>}
      <div className="scene-card-actions">
        <button type="button" className="btn btn-primary" data-autofocus onClick={onKeep}>
          继续摆在这儿
        </button>
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={onStore}>
          收进日记夹页
        </button>
      </div>
    </>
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
