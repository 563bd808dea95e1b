// The scene's passing moments: the bubble's flash (with its undo), the relief celebration,
// the otter's short reaction and the rub. Each clears itself on its own timer.
import { useCallback, useEffect, useRef, useState } from 'react';
import { CELEBRATION_MS } from '../care/Celebration';
import type { Celebration, CelebrationKind } from '../care/Celebration';
import { reactionLength } from '../pet/poses';
import type { ScenePose } from '../pet/poses';
import type { Reaction } from '../pet/presence';

export const FLASH_MS = 8000;
export const UNDO_FLASH_MS = 2200;
const RUB_MS = 3400;

export interface Flash {
  id: number;
  text: string;
  undo: string | null;
}

export function useFlashes() {
  const [flash, setFlash] = useState<Flash | null>(null);
  const [celebration, setCelebration] = useState<Celebration | null>(null);
  const [reaction, setReaction] = useState<Reaction | null>(null);
  const [touchUntil, setTouchUntil] = useState(0);
  const timers = useRef({ flash: 0, celebration: 0, reaction: 0, touch: 0 });
  const flashId = useRef(0);

  useEffect(() => {
    const t = timers.current;
    return () => {
      clearTimeout(t.flash);
      clearTimeout(t.celebration);
      clearTimeout(t.reaction);
      clearTimeout(t.touch);
    };
  }, []);

  const showFlash = useCallback((text: string, undo: string | null = null, ms = FLASH_MS) => {
    const id = ++flashId.current;
    setFlash({ id, text, undo });
    clearTimeout(timers.current.flash);
    timers.current.flash = window.setTimeout(() => setFlash((f) => (f && f.id === id ? null : f)), ms);
  }, []);

  const react = useCallback((p: ScenePose, ms = reactionLength(p)) => {
    const until = Date.now() + ms;
    setReaction({ pose: p, until });
    clearTimeout(timers.current.reaction);
    timers.current.reaction = window.setTimeout(() => setReaction(null), ms + 20);
  }, []);

  const celebrate = useCallback((kind: CelebrationKind, headline: string, detail: string, delta: number) => {
    const key = Date.now();
    setCelebration({ key, kind, headline, detail, delta });
    clearTimeout(timers.current.celebration);
    timers.current.celebration = window.setTimeout(() => setCelebration((c) => (c && c.key === key ? null : c)), CELEBRATION_MS);
  }, []);

  /** The otter is rubbed: it shows the touch a little longer than the rub lasts. */
  const rub = useCallback(() => {
    setTouchUntil(Date.now() + RUB_MS);
    clearTimeout(timers.current.touch);
    timers.current.touch = window.setTimeout(() => setTouchUntil(0), RUB_MS + 20);
  }, []);

  return { flash, celebration, reaction, touchUntil, showFlash, react, celebrate, rub };
}
