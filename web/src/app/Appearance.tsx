import { useEffect, useRef } from 'react';
import { useApp } from '../state/AppProvider';
import { timeOfDay } from './timeOfDay';
import type { Surface } from './route';

/** Puts the snapshot's appearance settings on the document: font scale, motion, surface, time of day. */
export function Appearance({ surface }: { surface: Surface }) {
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
    const body = document.body.classList;
    body.toggle('reduced-motion', reduced);
    body.toggle('cloud-surface', surface === 'cloud' || surface === 'cloud-preview');
    body.toggle('receipt-surface', surface === 'receipt');
  }, [reduced, surface]);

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
