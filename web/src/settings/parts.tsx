// Small controls shared by the settings sections.
import type { ReactNode } from 'react';
import type { Settings, Snapshot } from '../types';
import { wholeNumber } from './rules';

export interface SectionProps {
  snap: Snapshot;
  draft: Settings;
  /** Copies the draft, lets the section change the copy, stores it. */
  patch: (change: (d: Settings) => void) => void;
  issue: (path: string) => string | null;
}

export function NumberField({ label, value, min, max, step, disabled, suffix, onChange }: {
  label: string;
  value: unknown;
  min: number;
  max: number;
  step: number;
  disabled?: boolean;
  suffix?: string;
  onChange: (v: number) => void;
}) {
  const shown = typeof value === 'number' && Number.isFinite(value) ? String(value) : '';
  return (
    <span className="st-number">
      <input
        type="number"
        inputMode="numeric"
        aria-label={label}
        value={shown}
        min={min}
        max={max}
        step={step}
        disabled={disabled}
        onChange={(e) => onChange(wholeNumber(e.target.value))}
      />
      {suffix && <span className="caption">{suffix}</span>}
    </span>
  );
}

export function Chips<T extends string | number>({ label, options, value, disabled, onPick }: {
  label: string;
  options: readonly { value: T; label: string }[];
  value: unknown;
  disabled?: boolean;
  onPick: (v: T) => void;
}) {
  return (
    <div className="st-chips" role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          className={o.value === value ? 'st-chip is-on' : 'st-chip'}
          aria-pressed={o.value === value}
          disabled={disabled}
          onClick={() => onPick(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

/** A radio card: a labelled radio input with a title and a text. */
export function RadioCard({ name, checked, title, text, children, onPick, ariaTitle }: {
  name: string;
  checked: boolean;
  title: string;
  text?: string;
  children?: ReactNode;
  ariaTitle?: string;
  onPick: () => void;
}) {
  return (
    <label className={checked ? 'st-radio-card is-on' : 'st-radio-card'} title={ariaTitle}>
      <input type="radio" name={name} checked={checked} aria-label={title} onChange={() => onPick()} />
      {children}
      <span className="st-radio-title">{title}</span>
      {text && <span className="caption">{text}</span>}
    </label>
  );
}

export function IssueLine({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <div className="field-error" role="alert">
      {message}
    </div>
  );
}
