// The rest nook's lantern on the home scene: fireflies, the button into the rest room
// and, when the scene asks for it, the nudge bubble.
import { useEffect, useRef } from 'react';
import { readStorage, removeStorage, STORAGE_KEYS } from '../lib/storage';
import { rectStyle, ZONES } from '../home/rules';

export function Lantern({
  label,
  nudge,
  ringed,
  onOpen,
}: {
  label: string;
  /** The profile's nudge text when the scene shows the nudge, else null. */
  nudge: string | null;
  ringed?: boolean;
  onOpen: (opener: HTMLElement) => void;
}) {
  const ref = useRef<HTMLButtonElement>(null);

  // Coming back from the rest room, focus returns to the lantern.
  useEffect(() => {
    if (readStorage(STORAGE_KEYS.restReturn, 'session') !== '1') return;
    removeStorage(STORAGE_KEYS.restReturn, 'session');
    const t = setTimeout(() => ref.current?.focus(), 40);
    return () => clearTimeout(t);
  }, []);

  return (
    <>
      <div className="scene-fireflies" aria-hidden="true" style={rectStyle(ZONES.rest)}>
        <i className="scene-firefly" />
        <i className="scene-firefly" />
        <i className="scene-firefly" />
      </div>
      <button
        type="button"
        ref={ref}
        className={`scene-hit scene-hit-rest${ringed ? ' is-tour-ring' : ''}`}
        style={rectStyle(ZONES.rest)}
        aria-label={`${label}，进去坐坐`}
        onClick={(e) => onOpen(e.currentTarget)}
      >
        <span className="scene-hit-label">{label}</span>
      </button>
      {nudge && (
        <button type="button" className="scene-rest-nudge" onClick={(e) => onOpen(e.currentTarget)}>
          {nudge}
        </button>
      )}
    </>
  );
}
