import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import { settleWithin } from '../state/boot';
import { assetUrl } from '../assets';
import { isMockMode } from '../bridge/native';
import { aiFeatureOn } from '../ai/localAgents';
import type { AiSettings } from '../ai/localAgents';
import { profileTexts } from '../profiles/profiles';
import type { DailyReceipt, Snapshot, WeeklyReceipt } from '../types';
import { dailyReceiptDecor, weeklyReceiptDecor } from './decor';
import { receiptFileNames } from './formats';
import { pageDayReceipt, pageWeekReceipt } from './pageBuilt';
import { DailyReceiptPaper, ReceiptPrinter, WeeklyReceiptPaper } from './papers';
import { useReceiptImage } from './useReceiptImage';

export const INSIGHT_WAIT_MS = 3000;
export const OFFWORK_PRINT_MS = 2600;
export const WEEKLY_PRINT_MS = 2400;
export const TEAR_MS = 460;

type Printed = { kind: 'daily'; receipt: DailyReceipt } | { kind: 'weekly'; receipt: WeeklyReceipt };

interface PrintFlow {
  kind: 'offwork' | 'weekly';
  weekStart: string | null;
  failText: string;
  printMs: number;
}

/** One printer: the busy flag spans the insight wait and the print; the overlay shows where the main window prints. */
function usePrinter(flow: PrintFlow) {
  const { snap, invoke, toast } = useApp();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [shown, setShown] = useState<Printed | null>(null);
  const [printing, setPrinting] = useState(false);
  const [tearing, setTearing] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const snapRef = useRef<Snapshot | null>(snap);
  snapRef.current = snap;
  useEffect(() => {
    const set = timers.current;
    return () => set.forEach(clearTimeout);
  }, []);
  const later = (fn: () => void, ms: number) => {
    const t = setTimeout(() => {
      timers.current.delete(t);
      fn();
    }, ms);
    timers.current.add(t);
  };

  const press = useCallback(async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const s = snapRef.current;
      const ai = s?.settings?.ai as AiSettings | undefined;
      if (s?.ai?.ready === true && aiFeatureOn(ai, 'receiptInsights')) {
        await settleWithin(invoke('ai_enhance_receipt', { kind: flow.kind, weekStart: flow.weekStart }), INSIGHT_WAIT_MS);
      }
      const reply =
        flow.kind === 'offwork'
          ? await invoke('receipt_print_offwork')
          : await invoke('receipt_print_weekly', { weekStart: flow.weekStart });
      const now = snapRef.current;
      if (isMockMode() || now?.travel?.desktopReceipt === false) {
        const base = reply && typeof reply === 'object' && 'settings' in reply ? reply : now;
        const printed: Printed | null =
          flow.kind === 'offwork'
            ? { kind: 'daily', receipt: reply?.receipt?.daily ?? (base ? pageDayReceipt(base) : null)! }
            : { kind: 'weekly', receipt: reply?.receipt?.weekly ?? (base ? pageWeekReceipt(base, flow.weekStart) : null)! };
        if (printed.receipt) {
          setTearing(false);
          setShown(printed);
          const reduced = now?.settings?.access?.reducedMotion === true;
          setPrinting(!reduced);
          if (!reduced) later(() => setPrinting(false), flow.printMs);
        }
      }
    } catch {
      toast(flow.failText, 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }, [invoke, toast, flow.kind, flow.weekStart, flow.failText, flow.printMs]);

  const tear = useCallback(() => {
    if (!shown || tearing) return;
    setTearing(true);
    invoke('receipt_dismiss', { torn: true }).catch(() => undefined);
    later(() => {
      setShown(null);
      setTearing(false);
    }, TEAR_MS);
  }, [shown, tearing, invoke]);

  const close = useCallback(() => {
    setShown(null);
    setTearing(false);
  }, []);

  return { busy, press, shown, printing, tearing, tear, close };
}

interface OverlayProps {
  label: string;
  printerLabel: string;
  printing: boolean;
  tearing: boolean;
  onClose: () => void;
  onTear: () => void;
  tearText: string;
  hand: boolean;
  saveName: string;
  texts: { saved: string; copied: string };
  ledColor: string;
  themeName: string;
  isSurprise: boolean;
  children: React.ReactNode;
}

function PrinterOverlay(p: OverlayProps) {
  const { snap } = useApp();
  const fontScale = Number(snap?.settings?.access?.fontScale) > 0 ? Number(snap?.settings?.access?.fontScale) : 100;
  const reduced = snap?.settings?.access?.reducedMotion === true;
  const image = useReceiptImage(p.texts);
  const feed = useRef<HTMLDivElement>(null);
  const paper = () => feed.current?.querySelector<HTMLElement>('.receipt-paper') ?? null;
  const { printing, onClose } = p;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !printing) {
        e.preventDefault();
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [printing, onClose]);
  return (
    <div
      className={`receipt-overlay${p.tearing ? ' tearing' : ''}${fontScale > 130 ? ' large-text' : ''}${reduced ? ' no-anim' : ''}`}
      role="dialog"
      aria-modal="true"
      aria-label={p.label}
    >
      <div className="receipt-overlay-stage">
        <ReceiptPrinter printing={p.printing} label={p.printerLabel} ledColor={p.ledColor} themeName={p.themeName} isSurprise={p.isSurprise} />
        <div className={`receipt-feed${p.printing ? ' feeding' : ''}`} ref={feed}>
          {p.children}
        </div>
        {p.hand && fontScale <= 120 && <div className="receipt-hand">今 日 已 收 工</div>}
        {!p.printing && (
          <div className="receipt-actions">
            <button type="button" className="btn btn-primary btn-sm" onClick={p.onTear}>
              {p.tearText}
            </button>
            <button type="button" className="btn btn-secondary btn-sm" disabled={image.saving !== null} onClick={() => void image.save(paper(), p.saveName)}>
              {image.saving !== null ? '保存中…' : '保存小票图片'}
            </button>
            {image.canCopy && (
              <button type="button" className="btn btn-ghost btn-sm" disabled={image.copying !== null} onClick={() => void image.copy(paper())}>
                {image.copying !== null ? '复制中…' : '复制图片'}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

function Icon({ name, size }: { name: string; size: number }) {
  return <img src={assetUrl(name)} alt="" width={size} height={size} aria-hidden="true" />;
}

export function OffworkPrinter({ prominent = false, compact = false, className = '' }: { prominent?: boolean; compact?: boolean; className?: string }) {
  const { snap } = useApp();
  const texts = profileTexts(snap?.settings?.profile);
  const printedToday = snap?.receipt?.offworkPrintedToday === true;
  const printer = usePrinter({ kind: 'offwork', weekStart: null, failText: '暂时打不出收工小票，请稍后再试', printMs: OFFWORK_PRINT_MS });
  const label = printedToday ? texts.offworkBtnDone : texts.offworkBtn;
  const preference = snap?.settings?.desktop?.receiptTheme;
  const profile = snap?.settings?.profile;
  const shown = printer.shown?.kind === 'daily' ? printer.shown.receipt : null;
  const decor = shown ? dailyReceiptDecor(shown, true, preference, profile) : null;
  return (
    <>
      <button
        type="button"
        className={`offwork-btn${prominent ? ' prominent' : ''}${compact ? ' compact' : ''}${className ? ` ${className}` : ''}`}
        disabled={printer.busy}
        aria-label={label}
        onClick={() => void printer.press()}
      >
        <Icon name="icon-leaf.png" size={compact ? 15 : 17} />
        <span className="scene-label">{printer.busy ? '正在出票…' : label}</span>
        <span className="offwork-btn-seal">{printedToday ? '今日已收尾' : texts.offworkSeal}</span>
      </button>
      {shown && decor && (
        <PrinterOverlay
          label="今日收工小票"
          printerLabel={texts.offworkSeal}
          printing={printer.printing}
          tearing={printer.tearing}
          onClose={printer.close}
          onTear={printer.tear}
          tearText={texts.offworkTear}
          hand
          saveName={receiptFileNames.offwork(shown.date)}
          texts={{ saved: '已保存收工小票图片', copied: '已复制收工小票图片' }}
          ledColor={decor.spec.palette.ledColor}
          themeName={decor.spec.name}
          isSurprise={decor.isSurprise}
        >
          <DailyReceiptPaper receipt={shown} printing={printer.printing} mode="offwork" profile={profile} preference={preference} />
        </PrinterOverlay>
      )}
    </>
  );
}

export function WeeklyPrinter({ weekStart = null, label = '打印本周小票' }: { weekStart?: string | null; label?: string }) {
  const { snap } = useApp();
  const printer = usePrinter({ kind: 'weekly', weekStart, failText: '暂时打不出本周小票，请稍后再试', printMs: WEEKLY_PRINT_MS });
  const preference = snap?.settings?.desktop?.receiptTheme;
  const shown = printer.shown?.kind === 'weekly' ? printer.shown.receipt : null;
  const decor = shown ? weeklyReceiptDecor(shown, preference) : null;
  return (
    <>
      <button type="button" className="offwork-btn compact" disabled={printer.busy} aria-label={label} onClick={() => void printer.press()}>
        <svg width="15" height="15" viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4">
          <circle cx="8" cy="8" r="6.5" />
          <path d="M10.5 5.5 L9 9 L5.5 10.5 L7 7 Z" fill="currentColor" />
        </svg>
        <span className="scene-label">{printer.busy ? '正在出票…' : label}</span>
        <span className="offwork-btn-seal">七日小记</span>
      </button>
      {shown && decor && (
        <PrinterOverlay
          label="本周小票"
          printerLabel="本周小票"
          printing={printer.printing}
          tearing={printer.tearing}
          onClose={printer.close}
          onTear={printer.tear}
          tearText="收好本周小票"
          hand={false}
          saveName={receiptFileNames.weekly(shown.weekStart)}
          texts={{ saved: '已保存本周小票图片', copied: '已复制本周小票图片' }}
          ledColor={decor.spec.palette.ledColor}
          themeName={decor.spec.name}
          isSurprise={decor.isSurprise}
        >
          <WeeklyReceiptPaper receipt={shown} printing={printer.printing} preference={preference} />
        </PrinterOverlay>
      )}
    </>
  );
}
