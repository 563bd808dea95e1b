import { useEffect, useRef } from 'react';
import type { ReactNode } from 'react';

/**
 * A speech card over the scene. The scene owns the open state, the dismiss layer and the
 * keys; the card moves focus in 20 ms after it opens or its view changes.
 */
export function SceneDialog({
  label,
  className,
  viewKey,
  error,
  children,
  dialogRef,
}: {
  label: string;
  className: string;
  viewKey?: string;
  error?: string | null;
  children: ReactNode;
  dialogRef: React.RefObject<HTMLDivElement | null>;
}) {
  const local = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const t = setTimeout(() => {
      const root = local.current;
      if (!root || root.contains(document.activeElement)) return;
      const target =
        root.querySelector<HTMLElement>('[data-autofocus]:not([disabled])') ?? root.querySelector<HTMLElement>('button:not([disabled])');
      target?.focus();
    }, 20);
    return () => clearTimeout(t);
  }, [viewKey]);
  return (
    <div
      className={`scene-card ${className}`}
      role="dialog"
      aria-modal="true"
      aria-label={label}
      ref={(el) => {
        local.current = el;
        dialogRef.current = el;
      }}
    >
      {children}
      {error && (
        <p className="scene-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
