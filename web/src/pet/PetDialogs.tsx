// The otter's own speech cards: the pet dialog with the day's wish, the name plate and
// the keepsake by the mat.
import { assetUrl } from '../assets';
import { formatMonthDayClock, graphemeCount } from '../lib/dates';
import { joinAtMark } from '../lib/joinText';
import type { KeepsakeItem, Snapshot } from '../types';
import { KeepsakeReview } from './KeepsakeReview';

export { Pebble } from './KeepsakeReview';

export const NAME_TYPED_MAX = 32;
export const NAME_MAX = 16;

/** Cuts typed text to 32 code points (a UTF-16 limit would split emoji). */
export function clipName(text: string): string {
  const cps = [...text];
  return cps.length > NAME_TYPED_MAX ? cps.slice(0, NAME_TYPED_MAX).join('') : text;
}

/** The day's wish asked as a question; the wish may end its own sentence. */
export function wishLine(wish: string): string {
  return `“对了，我今天有个小念头：${joinAtMark(wish, '，要一起试试吗？')}”`;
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
          <p className="scene-wish-line">{wishLine(wish)}</p>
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
  snap,
  nickname,
  busy,
  onKeep,
  onStore,
}: {
  item: KeepsakeItem;
  snap: Pick<Snapshot, 'growth'>;
  nickname: string;
  busy: boolean;
  onKeep(): void;
  onStore(): void;
}) {
  return (
    <>
      <h2 className="scene-card-title">{item.title}</h2>
      <KeepsakeReview item={item} snap={snap} nickname={nickname} />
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

