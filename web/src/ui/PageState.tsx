import { assetUrl } from '../assets';

interface Props {
  kind: 'loading' | 'error' | 'offline' | 'empty';
  title: string;
  message?: string;
  action?: { label: string; onClick: () => void };
}

const BADGE: Record<string, string> = { error: '!', offline: '⌁', empty: '▤' };

/** Loading skeleton, or the small otter with a badge for error, offline and empty states. */
export function PageState({ kind, title, message, action }: Props) {
  if (kind === 'loading') {
    return (
      <div className="page-state is-loading" aria-busy="true" aria-label={title}>
        <div className="page-state-bar" />
        <div className="page-state-bar" />
        <div className="page-state-bar is-short" />
      </div>
    );
  }
  const art = assetUrl(kind === 'error' ? 'portrait-think.png' : 'portrait-peek.png');
  return (
    <div className={`page-state is-${kind}`}>
      {art && <img className={kind === 'error' ? 'page-state-art' : 'page-state-art is-peek'} src={art} alt="" />}
      <span className={`page-state-badge is-${kind}`} aria-hidden="true">{BADGE[kind]}</span>
      <h2 className="page-state-title">{title}</h2>
      {message && <p className="caption">{message}</p>}
      {action && (
        <button type="button" className="btn btn-primary" onClick={action.onClick}>
          {action.label}
        </button>
      )}
    </div>
  );
}
