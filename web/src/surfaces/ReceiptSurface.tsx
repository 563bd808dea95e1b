import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import type { DailyReceipt, TripReceipt, WeeklyReceipt } from '../types';
import { dailyReceiptDecor, isOffworkDaily, tripReceiptDecor, weeklyReceiptDecor } from '../receipts/decor';
import { DailyReceiptPaper, ReceiptPrinter, TripReceiptPaper, WeeklyReceiptPaper } from '../receipts/papers';
import { receiptFileNames } from '../receipts/formats';
import { useReceiptImage } from '../receipts/useReceiptImage';

export const RECEIPT_PRINT_MS = 2800;
export const RECEIPT_LEAVE_MS = 480;

type Shown =
  | { kind: 'trip'; receipt: TripReceipt }
  | { kind: 'weekly'; receipt: WeeklyReceipt }
  | { kind: 'daily'; receipt: DailyReceipt };

/** The identity a print is keyed to: a new one starts printing, a repeated one does nothing. */
export function receiptIdentity(block: { receipt?: TripReceipt | null; daily?: DailyReceipt | null; weekly?: WeeklyReceipt | null } | null | undefined): string {
  if (block?.weekly) return `weekly:${block.weekly.weekStart}:${block.weekly.generatedAt}`;
  if (block?.daily) return `daily:${block.daily.kind || 'yesterday'}:${block.daily.generatedAt}`;
  if (block?.receipt) return `receipt:${block.receipt.no}`;
  return '';
}

/** The receipt window: prints whatever receipt the native side put into the snapshot's block. */
export function ReceiptSurface() {
  const { snap, invoke } = useApp();
  const block = snap?.receipt ?? null;
  const reduced = snap?.settings?.access?.reducedMotion === true;
  const fontScale = Number(snap?.settings?.access?.fontScale) > 0 ? Number(snap?.settings?.access?.fontScale) : 100;
  const preference = snap?.settings?.desktop?.receiptTheme;
  const profile = snap?.settings?.profile;

  const current: Shown | null = block?.receipt
    ? { kind: 'trip', receipt: block.receipt }
    : block?.weekly
      ? { kind: 'weekly', receipt: block.weekly }
      : block?.daily
        ? { kind: 'daily', receipt: block.daily }
        : null;

  const [leaving, setLeaving] = useState(false);
  const remembered = useRef<Shown | null>(null);
  if (current) remembered.current = current;
  const shown = current ?? (leaving ? remembered.current : null);

  // Printing keyed to the identity (a string), so a snapshot every second changes nothing.
  const identity = receiptIdentity(block);
  const [seen, setSeen] = useState('');
  const [printingId, setPrintingId] = useState<string | null>(null);
  useEffect(() => {
    if (!identity) return;
    setSeen(identity);
    if (reduced) {
      setPrintingId(null);
      return;
    }
    setPrintingId(identity);
    const t = setTimeout(() => setPrintingId(null), RECEIPT_PRINT_MS);
    return () => clearTimeout(t);
  }, [identity, reduced]);
  const printing = !reduced && identity !== '' && (identity !== seen || printingId === identity);

  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (leaveTimer.current) clearTimeout(leaveTimer.current);
  }, []);
  const dismiss = useCallback(
    (torn: boolean) => {
      if (!shown || leaving) return;
      setLeaving(true);
      invoke('receipt_dismiss', { torn }).catch(() => undefined);
      leaveTimer.current = setTimeout(() => {
        remembered.current = null;
        setLeaving(false);
      }, RECEIPT_LEAVE_MS);
    },
    [shown, leaving, invoke],
  );

  const image = useReceiptImage({ saved: '已保存小票图片', copied: '已复制小票图片' });
  const paperHost = useRef<HTMLDivElement>(null);
  const paperEl = () => paperHost.current?.querySelector<HTMLElement>('.receipt-paper') ?? null;

  if (!shown || !(block?.active || leaving)) return <div className="receipt-window-root" hidden />;

  let paper;
  let printerLabel: string | null;
  let decor;
  let primary: { text: string; torn: boolean };
  let filename: string;
  if (shown.kind === 'weekly') {
    decor = weeklyReceiptDecor(shown.receipt, preference);
    paper = <WeeklyReceiptPaper receipt={shown.receipt} printing={printing} preference={preference} />;
    printerLabel = '本周小票';
    primary = { text: '收好本周小票', torn: true };
    filename = receiptFileNames.weekly(shown.receipt.weekStart);
  } else if (shown.kind === 'daily') {
    const off = isOffworkDaily(shown.receipt);
    decor = dailyReceiptDecor(shown.receipt, off, preference, profile);
    paper = <DailyReceiptPaper receipt={shown.receipt} printing={printing} mode={off ? 'offwork' : 'yesterday'} profile={profile} preference={preference} />;
    printerLabel = off ? '今日收工' : '昨日总结';
    primary = off ? { text: '撕下，今日收工', torn: true } : { text: '收好，开始今天', torn: false };
    filename = off ? receiptFileNames.offwork(shown.receipt.date) : receiptFileNames.daily(shown.receipt.date);
  } else {
    decor = tripReceiptDecor(shown.receipt, preference);
    paper = <TripReceiptPaper receipt={shown.receipt} printing={printing} preference={preference} />;
    printerLabel = null;
    primary = { text: '撕下，收进小票册', torn: true };
    filename = receiptFileNames.trip(shown.receipt.no);
  }

  return (
    <div
      className={`receipt-window-root${leaving ? ' leaving' : ''}${reduced ? ' no-anim' : ''}`}
      style={{ ['--receipt-stage-width' as string]: `${372 * (fontScale / 100)}px` }}
    >
      <div className="receipt-window-stage">
        <ReceiptPrinter
          printing={printing}
          compact
          label={printerLabel}
          ledColor={decor.spec.palette.ledColor}
          themeName={decor.spec.name}
          isSurprise={decor.isSurprise}
        />
        {/* The paper scrolls under the printer; the buttons below it stay in the window. */}
        <div className="receipt-window-scroll">
          <div className={`receipt-feed${printing ? ' feeding' : ''}`} ref={paperHost}>
            {paper}
          </div>
        </div>
        {!printing && (
          <div className="receipt-actions" role="group" aria-label="小票操作">
            <button type="button" className="btn btn-primary btn-sm" onClick={() => dismiss(primary.torn)}>
              {primary.text}
            </button>
            <button type="button" className="btn btn-secondary btn-sm" disabled={image.saving !== null} onClick={() => void image.save(paperEl(), filename)}>
              {image.saving !== null ? '保存中…' : '保存小票图片'}
            </button>
            {image.canCopy && (
              <button type="button" className="btn btn-ghost btn-sm" disabled={image.copying !== null} onClick={() => void image.copy(paperEl())}>
                {image.copying !== null ? '复制中…' : '复制图片'}
              </button>
            )}
            {shown.kind === 'trip' && (
              <button
                type="button"
                className="btn btn-ghost btn-sm"
                onClick={() => {
                  invoke('open_main', { page: 'life', param: 'book:tickets' }).catch(() => undefined);
                  dismiss(true);
                }}
              >
                在小票册里看
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
