import { useEffect, useRef } from 'react';
import { useApp } from '../state/AppProvider';
import { timeOfDay } from './timeOfDay';

/** Puts the snapshot's appearance settings on the document: font scale, motion, time of day. */
export function Appearance() {
  const { snap } = useApp();
  const scaleSetting = snap?.settings?.access?.fontScale;
  const reduced = snap?.settings?.access?.reducedMotion === true;
  const theme = snap?.settings?.desktop?.theme;
  // The look changes on whole minutes: worked out once a minute, not on every snapshot.
  const minute = typeof snap?.now === 'number' ? Math.floor(snap.now / 60_000) : null;
  const last = useRef<string | null>(null);

  useEffect(() => {
    const scale = typeof scaleSetting === 'number' && scaleSetting > 0 ? scaleSetting : 100;
    document.documentElement.style.setProperty('--font-scale', String(scale / 100));
  }, [scaleSetting]);

  useEffect(() => {
    document.body.classList.toggle('reduced-motion', reduced);
  }, [reduced]);

  useEffect(() => {
    const value = timeOfDay(minute !== null ? minute * 60_000 : Date.now(), theme);
    const root = document.documentElement;
    if (!root.hasAttribute('data-time-of-day') || last.current !== value) {
      root.setAttribute('data-time-of-day', value);
      last.current = value;
    }
  }, [minute, theme]);

  return null;
}
