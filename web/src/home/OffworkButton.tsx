// The off-work printer's button on the scene. It prints today's receipt through the
// native side; the paper overlay in the main window comes with the receipts' own work.
import { useRef, useState } from 'react';
import { useApp, useSnapshot } from '../app/AppProvider';
import { profileTexts } from '../profiles/profiles';

const INSIGHT_WAIT_MS = 3000;

export function OffworkButton({ prominent = false, compact = false, className = '' }: { prominent?: boolean; compact?: boolean; className?: string }) {
  const snap = useSnapshot();
  const { invoke, toast } = useApp();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const texts = profileTexts(snap.settings?.profile);
  const printed = snap.receipt?.offworkPrintedToday === true;
  const label = printed ? texts.offworkBtnDone : texts.offworkBtn;

  const press = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      if (snap.ai?.ready === true && snap.settings?.ai?.features?.receiptInsights === true) {
        await Promise.race([
          invoke('ai_enhance_receipt', { kind: 'offwork', weekStart: null }).catch(() => undefined),
          new Promise((ok) => setTimeout(ok, INSIGHT_WAIT_MS)),
        ]);
      }
      await invoke('receipt_print_offwork');
    } catch {
      toast('暂时打不出收工小票，请稍后再试', 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const cls = ['offwork-btn', prominent && 'prominent', compact && 'compact', className].filter(Boolean).join(' ');
  return (
    <button type="button" className={cls} disabled={busy} aria-label={label} onClick={() => void press()}>
      <span className="offwork-btn-icon" aria-hidden="true" style={{ fontSize: compact ? 15 : 17 }}>
        🍃
      </span>
      <span className="offwork-btn-text">{busy ? '正在出票…' : label}</span>
      <span className="offwork-btn-seal">{printed ? '今日已收尾' : texts.offworkSeal}</span>
    </button>
  );
}
