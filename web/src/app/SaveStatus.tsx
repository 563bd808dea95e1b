// While saving fails, the window keeps the sentence on screen ("保存失败，未写入：…");
// when saving works again it says so once. The host carries the state in the
// snapshot's backup block.
import { useEffect, useRef } from 'react';
import { useApp } from '../state/AppProvider';
import type { Snapshot } from '../types';

export const SAVE_RESTORED_TEXT = '保存已恢复，之前的更改都已写入';

/** The sentence a failing save shows, or null while saving works. */
export function saveFailureOf(snap: Snapshot | null | undefined): string | null {
  const failure = snap?.backup?.saveFailure;
  return typeof failure === 'string' && failure ? failure : null;
}

export function SaveStatus() {
  const { snap, toast } = useApp();
  const failure = saveFailureOf(snap);
  const wasFailing = useRef(false);

  useEffect(() => {
    if (failure) wasFailing.current = true;
    else if (wasFailing.current && snap) {
      wasFailing.current = false;
      toast(SAVE_RESTORED_TEXT, 'success');
    }
  }, [failure, snap, toast]);

  if (!failure) return null;
  return (
    <div className="save-failure" role="alert">
      <span className="toast-text">{failure}</span>
    </div>
  );
}
