import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { CSSProperties } from 'react';
import { useApp } from '../state/AppProvider';
import { assetUrl } from '../assets';
import type { TripReceipt } from '../types';
import { PosePicture } from '../pet/PosePicture';
import { receiptThemeStats, tripReceiptDecor } from './decor';
import { RECEIPT_THEMES, receiptThemeVars } from './themes';
import type { ReceiptThemeId } from './themes';
import { dateKeyOf, pad4, receiptFileNames } from './formats';
import { TripReceiptPaper } from './papers';
import { useReceiptImage } from './useReceiptImage';
import { afterNextFrame } from '../lib/frames';

// The theme's name on the book's page: the theme's accent darkened just enough to read
// 4.5:1 on its pill (the accent's soft tint over the page's #f6eedc).
const PILL_INK: Record<ReceiptThemeId, string> = {
  waterfront: '#286B7A',
  botanical: '#416D3F',
  cloudpeak: '#396597',
  oldtown: '#9B4A31',
  gallery: '#AB3F35',
  sunset: '#9E4A2A',
  nightlamp: '#855B1E',
  rainy: '#4C628E',
  linen: '#70624D',
  gilded: '#825C16',
};

export const TURN_MS = 860;
export const TURN_SWAP_MS = 390;

const PROPS = ['prop-pinecone.png', 'prop-stone.png', 'prop-postcard.png', 'travel.png'];

export interface TicketBookProps {
  open: boolean;
  initialReceiptNo?: number | null;
  onClose: () => void;
  onOpenDiary?: (() => void) | null;
  onGoTravel?: (() => void) | null;
}

/** Receipts highest number first; spread p holds receipts 2p and 2p + 1. */
export function bookSpreads(receipts: readonly TripReceipt[]): { sorted: TripReceipt[]; spreads: number } {
  const sorted = [...receipts].sort((a, b) => b.no - a.no);
  return { sorted, spreads: Math.max(1, Math.ceil(sorted.length / 2)) };
}

interface Leaf {
  dir: 'prev' | 'next';
  key: number;
  label: string;
  /** The spreads turned from and to: both stay built while the leaf turns. */
  from: number;
  to: number;
  /** Whether the leaf has started to turn (it waits for the spread turned to to be drawn). */
  moving: boolean;
}

export function TicketBook({ open, initialReceiptNo = null, onClose, onOpenDiary, onGoTravel }: TicketBookProps) {
  const { snap } = useApp();
  const receipts = (snap?.travel?.receipts ?? []) as TripReceipt[];
  const preference = snap?.settings?.desktop?.receiptTheme;
  const reduced = snap?.settings?.access?.reducedMotion === true;
  const nickname = snap?.settings?.nickname || '我的伙伴';
  const { sorted, spreads } = useMemo(() => bookSpreads(receipts), [receipts]);
  const [spread, setSpread] = useState(0);
  const [leaf, setLeaf] = useState<Leaf | null>(null);
  const [atlas, setAtlas] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const waiting = useRef<(() => void) | null>(null);
  const clearTimers = () => {
    timers.current.forEach(clearTimeout);
    timers.current = [];
    waiting.current?.();
    waiting.current = null;
  };
  useEffect(() => clearTimers, []);

  // Opening shows the spread of the asked receipt, else the first.
  const wasOpen = useRef(false);
  useEffect(() => {
    if (open && !wasOpen.current) {
      clearTimers();
      setLeaf(null);
      const i = initialReceiptNo == null ? -1 : sorted.findIndex((r) => r.no === initialReceiptNo);
      setSpread(i >= 0 ? Math.floor(i / 2) : 0);
    }
    wasOpen.current = open;
  }, [open, initialReceiptNo, sorted]);

  const current = Math.min(spread, spreads - 1);
  const turn = useCallback(
    (d: -1 | 1) => {
      const target = current + d;
      if (target < 0 || target >= spreads) return;
      clearTimers();
      if (reduced) {
        setLeaf(null);
        setSpread(target);
        return;
      }
      // The spread turned to is built with the leaf, hidden under the one shown, and the one
      // turned from stays until the leaf goes: the swap mid-turn only shows one and hides the
      // other. Building two receipts there held the page's thread for several of its steps;
      // the leaf starts to move once that is done and drawn, so that none of its steps is lost.
      const key = Date.now();
      setLeaf({ dir: d < 0 ? 'prev' : 'next', key, label: `第 ${target + 1} / ${spreads} 页`, from: current, to: target, moving: false });
      waiting.current = afterNextFrame(() => {
        waiting.current = null;
        setLeaf((l) => (l?.key === key ? { ...l, moving: true } : l));
        timers.current.push(setTimeout(() => setSpread(target), TURN_SWAP_MS));
        timers.current.push(setTimeout(() => setLeaf(null), TURN_MS));
      });
    },
    [current, spreads, reduced],
  );

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onClose();
      } else if (e.key === 'ArrowLeft') {
        e.preventDefault();
        turn(-1);
      } else if (e.key === 'ArrowRight') {
        e.preventDefault();
        turn(1);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose, turn]);

  const stats = useMemo(() => receiptThemeStats(receipts, preference), [receipts, preference]);
  const image = useReceiptImage({ saved: '已保存小票图片', copied: '已复制小票图片' });

  if (!open) return null;

  const page = (r: TripReceipt, side: 'left' | 'right') => {
    const decor = tripReceiptDecor(r, preference);
    const key = String(r.no);
    const paperOf = (el: HTMLElement | null) => el?.closest('.tbook-page')?.querySelector<HTMLElement>('.receipt-paper') ?? null;
    return (
      <div className={`tbook-page is-${side}`} key={`${side}-${r.no}`}>
        <div className="tbook-meta" style={{ ...receiptThemeVars(decor.spec), '--tbook-pill-ink': PILL_INK[decor.spec.id] } as CSSProperties}>
          <span>{`No. ${pad4(r.no)} · ${dateKeyOf(r.endsAt)}`}</span>
          <span className="tbook-pill" title={decor.triggerReason}>
            {(decor.isSurprise ? '✨ ' : '') + decor.spec.name}
          </span>
          {r.collectible?.name && (
            <span className="tbook-specimen" title={`随行标本：${r.collectible.name}`}>
              <img src={assetUrl(PROPS[Math.abs(r.no) % 4])} alt="" />
              {r.collectible.name}
            </span>
          )}
        </div>
        <div className={`tbook-mount is-${side}`} style={receiptThemeVars(decor.spec) as CSSProperties}>
          <i className="tbook-tape" aria-hidden="true" />
          <TripReceiptPaper receipt={r} printing={false} preference={preference} />
        </div>
        <div className="tbook-actions">
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            disabled={image.saving === key}
            onClick={(e) => void image.save(paperOf(e.currentTarget), receiptFileNames.trip(r.no), key)}
          >
            {image.saving === key ? '保存中…' : '保存小票图片'}
          </button>
          {image.canCopy && (
            <button type="button" className="btn btn-ghost btn-sm" disabled={image.copying === key} onClick={(e) => void image.copy(paperOf(e.currentTarget), key)}>
              {image.copying === key ? '复制中…' : '复制图片'}
            </button>
          )}
        </div>
      </div>
    );
  };

  // In the order of the book, so that a swap never moves one.
  const built = [...new Set([current, ...(leaf ? [leaf.from, leaf.to] : [])])].filter((n) => n >= 0 && n < spreads).sort((a, b) => a - b);

  const emptyLeft = (
    <div className="tbook-page is-left" key="empty-left">
      <div className="tbook-empty">
        <i className="tbook-tape" aria-hidden="true" style={{ position: 'static', margin: 0 }} />
        <b>No. 0001</b>
        <p>第一张完整展开的小票，会用纸胶带整整齐齐贴在这一页。</p>
      </div>
    </div>
  );
  const emptyRight = (
    <div className="tbook-page is-right" key="empty-right">
      <div className="tbook-empty">
        <PosePicture className="tbook-otter" pose="pack" reduced={reduced} />
        <p>
          {sorted.length === 0
            ? '“小挎包已经收拾好啦！去木桥边让我出门走一圈，回来就把小票贴进这本票册里～”'
            : '“这一页右半边先空着，等我下次顺着木桥替你逛完回来，再贴一张新风景上来～”'}
        </p>
        {onGoTravel && (
          <button type="button" className="btn btn-primary btn-sm" onClick={onGoTravel}>
            去木桥边让它出门
          </button>
        )}
      </div>
    </div>
  );

  return (
    <div
      className="tbook-layer"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="tbook" role="dialog" aria-modal="true" aria-label="旅行票册">
        <i className="tbook-corner is-tl" aria-hidden="true" />
        <i className="tbook-corner is-tr" aria-hidden="true" />
        <i className="tbook-corner is-bl" aria-hidden="true" />
        <i className="tbook-corner is-br" aria-hidden="true" />
        <i className="tbook-ribbon" aria-hidden="true" />
        <div className="tbook-bar">
          <span className="tbook-kicker">TRAVEL TICKET ALBUM</span>
          <h2 className="tbook-title">{`${nickname}的旅行票册`}</h2>
          <span className="tbook-badge">{`共贴了 ${sorted.length} 张完整小票`}</span>
          <button type="button" className="btn btn-secondary btn-sm" aria-expanded={atlas} onClick={() => setAtlas((a) => !a)}>
            {`主题图鉴 ${stats.unlockedCount} / ${stats.totalCount}`}
          </button>
          {onOpenDiary && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={onOpenDiary}>
              翻回《日记本》
            </button>
          )}
          <button type="button" className="btn btn-ghost btn-sm" aria-label="合上旅行票册" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className={leaf?.moving ? 'tbook-spread is-turning' : 'tbook-spread'}>
          {built.map((n) => {
            const left = sorted[n * 2] ?? null;
            const right = sorted[n * 2 + 1] ?? null;
            const shown = n === current;
            return (
              <div key={n} className={shown ? 'tbook-sheet' : 'tbook-sheet is-waiting'} inert={!shown} aria-hidden={shown ? undefined : true}>
                {left ? page(left, 'left') : emptyLeft}
                {right ? page(right, 'right') : emptyRight}
              </div>
            );
          })}
          {leaf && (
            <div className={`tbook-leaf is-${leaf.dir}${leaf.moving ? ' is-moving' : ''}`} key={leaf.key} aria-hidden="true">
              <span className="tbook-leaf-label">{leaf.label}</span>
            </div>
          )}
        </div>
        {atlas && (
          <section className="tbook-atlas" aria-label="小票主题图鉴">
            <h3>{`小票主题图鉴（已遇见 ${stats.unlockedCount} / ${stats.totalCount} 种）`}</h3>
            <p>不同地点、天气、时段与纪念彩蛋会自动触发专属纸面与印章</p>
            <div className="tbook-atlas-grid">
              {RECEIPT_THEMES.map((t) => {
                const n = stats.counts[t.id] ?? 0;
                return (
                  <div key={t.id} className={`tbook-atlas-card${n > 0 ? '' : ' is-locked'}`} title={t.triggerHint} style={receiptThemeVars(t) as CSSProperties}>
                    <div className="tbook-swatch" aria-hidden="true" />
                    <b>{t.name}</b>
                    <div>{n > 0 ? `已收藏 ${n} 张` : `待遇见 · ${t.triggerHint}`}</div>
                  </div>
                );
              })}
            </div>
          </section>
        )}
        <div className="tbook-foot">
          {current > 0 ? (
            <button type="button" aria-label="翻到上一页票册" onClick={() => turn(-1)}>
              {`上一页（第 ${current} 页）`}
            </button>
          ) : (
            <span>{`第 1 / ${spreads} 页（扉页）`}</span>
          )}
          {current < spreads - 1 ? (
            <button type="button" aria-label="翻到下一页票册" onClick={() => turn(1)}>
              {`下一页（第 ${current + 2} 页）`}
            </button>
          ) : (
            <span>{`已是最后一页 · 共 ${sorted.length} 张小票`}</span>
          )}
        </div>
      </div>
    </div>
  );
}
