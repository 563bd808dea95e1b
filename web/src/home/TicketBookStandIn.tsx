// Stand-in for the ticket book until the receipts' own work brings the album. It keeps
// the album's entry points reachable: open, close, and the ways to the diary and travel.
import { useEffect, useRef } from 'react';
import { useSnapshot } from '../app/AppProvider';
import { trapTab } from '../ui/controls';

export interface TicketBookProps {
  open: boolean;
  initialReceiptNo?: number | null;
  onClose: () => void;
  onOpenDiary?: () => void;
  onGoTravel?: () => void;
}

export function TicketBook({ open, onClose, onOpenDiary, onGoTravel }: TicketBookProps) {
  const snap = useSnapshot();
  const ref = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    if (!open) return;
    const t = setTimeout(() => ref.current?.querySelector<HTMLElement>('button')?.focus(), 20);
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !ref.current) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        closeRef.current();
      } else if (e.key === 'Tab') trapTab(e, ref.current);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(t);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);
  if (!open) return null;
  const nickname = snap.settings?.nickname || '我的伙伴';
  return (
    <div className="tbook-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="tbook-shell" role="dialog" aria-modal="true" aria-label="旅行票册" ref={ref}>
        <div className="tbook-cover">
          <h2 className="tbook-title diary-handwriting">{nickname}的旅行票册</h2>
          {onOpenDiary && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={onOpenDiary}>
              翻回《日记本》
            </button>
          )}
          <button type="button" className="btn btn-ghost btn-sm" aria-label="合上旅行票册" onClick={onClose}>
            ×
          </button>
        </div>
        {onGoTravel && (
          <button type="button" className="btn btn-secondary btn-sm" onClick={onGoTravel}>
            去木桥边让它出门
          </button>
        )}
      </div>
    </div>
  );
}
