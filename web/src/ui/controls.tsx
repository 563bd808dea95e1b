import { useEffect, useId, useRef } from 'react';
import type { ReactNode } from 'react';

export type ButtonKind = 'primary' | 'secondary' | 'ghost' | 'danger';

interface ButtonProps {
  kind?: ButtonKind;
  small?: boolean;
  block?: boolean;
  disabled?: boolean;
  children: ReactNode;
  title?: string;
  label?: string;
  className?: string;
  onClick?: () => void;
  autoFocus?: boolean;
}

export function Button({ kind = 'secondary', small, block, disabled, children, title, label, className, onClick, autoFocus }: ButtonProps) {
  const cls = ['btn', `btn-${kind}`, small && 'btn-sm', block && 'btn-block', className].filter(Boolean).join(' ');
  return (
    <button type="button" className={cls} disabled={disabled} title={title} aria-label={label} onClick={onClick} autoFocus={autoFocus}>
      {children}
    </button>
  );
}

const FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hasAttribute('disabled'));
}

/** Tab / Shift+Tab wrap inside root; focus outside is pulled in. */
export function trapTab(e: KeyboardEvent, root: HTMLElement) {
  const items = focusableIn(root).filter((el) => !el.closest('[hidden]'));
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement as HTMLElement | null;
  const inside = !!active && root.contains(active);
  if (!inside) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  } else if (e.shiftKey && active === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && active === last) {
    e.preventDefault();
    first.focus();
  }
}

interface DialogAction {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  dangerous?: boolean;
}

interface DialogProps {
  title: string;
  children?: ReactNode;
  picture?: ReactNode;
  primary?: DialogAction;
  secondary?: DialogAction;
  tertiary?: DialogAction;
  /**
   * What the primary action waits for (a confirming field, a word on what is missing):
   * kept beside the actions, outside the body's scroll, so it is in view while they are.
   */
  gate?: ReactNode;
  /** Focus the secondary action on opening instead of the first field (a safe default for risky dialogs). */
  focusSecondary?: boolean;
  onClose: () => void;
}

export function Dialog({ title, children, picture, primary, secondary, tertiary, gate, focusSecondary, onClose }: DialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const root = ref.current;
    const safe = focusSecondary ? root?.querySelector<HTMLElement>('.dialog-foot .btn-ghost') : null;
    if (safe) safe.focus();
    else if (root) {
      const inputs = root.querySelectorAll<HTMLElement>('input:not([disabled]), select:not([disabled]), textarea:not([disabled])');
      const target = inputs[0] ?? root.querySelector<HTMLElement>('.dialog-body button:not([disabled]), .dialog-foot button:not([disabled])') ?? focusableIn(root)[0];
      target?.focus();
    }
    const onKey = (e: KeyboardEvent) => {
      if (!ref.current) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopImmediatePropagation();
        closeRef.current();
      } else if (e.key === 'Tab') {
        e.stopImmediatePropagation();
        trapTab(e, ref.current);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      before?.focus?.();
    };
  }, []);

  return (
    <div
      className="dialog-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={ref}>
        <div className="dialog-head">
          <h2 id={titleId} className="dialog-title">{title}</h2>
          <button type="button" className="dialog-close" aria-label="关闭" onClick={onClose}>
            ×
          </button>
        </div>
        {picture && <div className="dialog-picture">{picture}</div>}
        <div className="dialog-body">{children}</div>
        {gate && <div className="dialog-gate">{gate}</div>}
        {(primary || secondary || tertiary) && (
          <div className="dialog-foot">
            {primary && (
              <Button kind={primary.dangerous ? 'danger' : 'primary'} block disabled={primary.disabled} onClick={primary.onClick}>
                {primary.label}
              </Button>
            )}
            {secondary && (
              <Button kind="ghost" block disabled={secondary.disabled} onClick={secondary.onClick}>
                {secondary.label}
              </Button>
            )}
            {tertiary && (
              <Button kind="ghost" block disabled={tertiary.disabled} onClick={tertiary.onClick}>
                {tertiary.label}
              </Button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

export function Switch({ checked, disabled, label, onChange }: { checked: boolean; disabled?: boolean; label: string; onChange: (v: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={checked ? 'toggle on' : 'toggle'}
      onClick={() => onChange(!checked)}
    >
      <span className="toggle-knob" />
    </button>
  );
}

interface SliderProps {
  value: number;
  min: number;
  max: number;
  step?: number;
  format?: (v: number) => string;
  label: string;
  onChange: (v: number) => void;
}

export function Slider({ value, min, max, step = 1, format, label, onChange }: SliderProps) {
  return (
    <div className="slider">
      <input type="range" aria-label={label} value={value} min={min} max={max} step={step} onChange={(e) => onChange(Number(e.target.value))} />
      <span className="slider-value">{format ? format(value) : String(value)}</span>
    </div>
  );
}

export function Segmented<T extends string>({ options, value, label, onChange }: { options: { value: T; label: string }[]; value: T; label: string; onChange: (v: T) => void }) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          aria-pressed={o.value === value}
          className={o.value === value ? 'segmented-item active' : 'segmented-item'}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function Field({ label, children, helper, error }: { label: string; children: ReactNode; helper?: string; error?: string | null }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
      {error ? (
        <span className="field-error" role="alert">{error}</span>
      ) : (
        helper && <span className="field-helper">{helper}</span>
      )}
    </label>
  );
}
