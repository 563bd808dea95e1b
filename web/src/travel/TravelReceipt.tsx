// The trip receipt printed over the travel page: the printer, the paper and the tear.
import { useRef } from 'react';
import { useApp } from '../state/AppProvider';
import { tripReceiptDecor } from '../receipts/decor';
import { receiptFileNames } from '../receipts/formats';
import { ReceiptPrinter, TripReceiptPaper } from '../receipts/papers';
import { useReceiptImage } from '../receipts/useReceiptImage';
import type { TripReceipt } from '../types';

interface Props {
  receipt: TripReceipt;
  printing: boolean;
  tearing: boolean;
  onTear: () => void;
}

export function TravelReceipt({ receipt, printing, tearing, onTear }: Props) {
  const { snap } = useApp();
  const preference = snap?.settings?.desktop?.receiptTheme;
  const fontScale = Number(snap?.settings?.access?.fontScale) > 0 ? Number(snap?.settings?.access?.fontScale) : 100;
  const reduced = snap?.settings?.access?.reducedMotion === true;
  const decor = tripReceiptDecor(receipt, preference);
  const image = useReceiptImage({ saved: '已保存小票图片', copied: '已复制小票图片' });
  const feed = useRef<HTMLDivElement>(null);
  const paper = () => feed.current?.querySelector<HTMLElement>('.receipt-paper') ?? null;

  return (
    <div
      className={`receipt-overlay travel-receipt${tearing ? ' tearing' : ''}${fontScale > 130 ? ' large-text' : ''}${reduced ? ' no-anim' : ''}`}
      role="dialog"
      aria-modal="true"
      aria-label="旅行小票"
    >
      <div className="receipt-overlay-stage">
        <ReceiptPrinter printing={printing} ledColor={decor.spec.palette.ledColor} themeName={decor.spec.name} isSurprise={decor.isSurprise} />
        <div className={`receipt-feed${printing ? ' feeding' : ''}`} ref={feed}>
          <TripReceiptPaper receipt={receipt} printing={printing} preference={preference} />
        </div>
        {fontScale <= 120 && <div className="receipt-hand">放 进 小 票 册 里</div>}
        {!printing && (
          <div className="receipt-actions">
            <button type="button" className="btn btn-primary btn-sm" onClick={onTear}>
              撕下，收进小票册
            </button>
            <button
              type="button"
              className="btn btn-secondary btn-sm"
              disabled={image.saving !== null}
              onClick={() => void image.save(paper(), receiptFileNames.trip(receipt.no))}
            >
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
