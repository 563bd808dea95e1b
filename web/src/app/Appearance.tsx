import { useEffect, useRef } from 'react';
import { useApp } from './AppProvider';
import { timeOfDay } from './timeOfDay';
import type { Surface } from './route';

/** Puts the snapshot's appearance settings on the document: font scale, motion, surface, time of day. */
export function Appearance({ surface }: { surface: Surface }) {
  const { snap } = useApp();
  const scaleSetting = snap?.settings?.access?.fontScale;
  const reduced = snap?.settings?.access?.reducedMotion === true;
  const theme = snap?.settings?.desktop?.theme;
  const now = snap?.now;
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
    const value = timeOfDay(typeof now === 'number' ? now : Date.now(), theme);
    const root = document.documentElement;
    if (!root.hasAttribute('data-time-of-day') || last.current !== value) {
      root.setAttribute('data-time-of-day', value);
      last.current = value;
    }
  }, [now, theme]);

  return null;
}
