import { useApp } from '../app/AppProvider';

// The printer and paper come with the receipt work; until then the window stays empty
// and transparent, and offers a way to put the receipt away.
export function ReceiptSurface() {
  const { snap, act } = useApp();
  if (!snap?.receipt || !(snap.receipt as { active?: boolean }).active) return null;
  return (
    <div className="receipt-stage">
      <button type="button" className="btn btn-secondary btn-sm" onClick={() => void act('receipt_dismiss', { torn: false })}>
        收起小票
      </button>
    </div>
  );
}
