import type { ReactNode } from 'react';
import { useApp } from '../state/AppProvider';

/** The text with its file path in a span of its own, which alone may break mid-word. */
function withPath(text: string, path: string | undefined): ReactNode {
  const at = path ? text.indexOf(path) : -1;
  if (!path || at < 0) return text;
  return (
    <>
      {text.slice(0, at)}
      <span className="toast-path">{path}</span>
      {text.slice(at + path.length)}
    </>
  );
}

export function Toasts() {
  const { toasts, dismissToast } = useApp();
  return (
    <div className="toast-stack" role="status" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} className={`toast toast-${t.kind}`}>
          <span className="toast-text">{withPath(t.text, t.path)}</span>
          {t.action && (
            <button
              type="button"
              className="toast-action"
              onClick={() => {
                t.action?.onClick();
                dismissToast(t.id);
              }}
            >
              {t.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
