// The roadside souvenir box: every small thing the otter brought back, in list order.
import { useEffect, useRef } from 'react';
import { assetUrl } from '../assets';
import type { TravelCollectible } from '../types';
import { souvenirPicture, souvenirText } from './rules';

interface Props {
  nickname: string;
  items: readonly TravelCollectible[];
  onClose: () => void;
}

export function SouvenirBox({ nickname, items, onClose }: Props) {
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    closeRef.current?.focus();
  }, []);
  return (
    <div
      className="travel-box-layer"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="travel-box" role="dialog" aria-modal="true" aria-label="路边收藏">
        <div className="travel-box-head">
          <span className="travel-kicker">ROADSIDE SPECIMENS</span>
          <h2 className="travel-box-title">{`${nickname}的路边收藏盒`}</h2>
          <span className="travel-badge">{`共 ${items.length} 件`}</span>
          <button type="button" className="btn btn-ghost btn-sm" aria-label="合上路边收藏盒" ref={closeRef} onClick={onClose}>
            ✕
          </button>
        </div>
        {items.length === 0 ? (
          <div className="travel-box-empty">
            <img src={assetUrl('prop-stone.png') || undefined} alt="" />
            <p>盒子里还空着呢～等它顺着木桥替你逛完真实风景回来，路上拾到的小石头、落叶和票根都会收进这里。</p>
          </div>
        ) : (
          <ul className="travel-box-grid">
            {items.map((c, i) => {
              const text = souvenirText(c.text);
              return (
                <li className="travel-specimen" key={`${c.id}-${i}`} data-family={c.family ?? ''}>
                  <img src={assetUrl(souvenirPicture(c.family)) || undefined} alt="" />
                  <b className="travel-specimen-name">{c.name}</b>
                  <span className="travel-specimen-place">{`${c.placeName ?? ''} · 第 ${c.visitCount ?? 0} 次`}</span>
                  {text && <p className="travel-specimen-text">{text}</p>}
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}
