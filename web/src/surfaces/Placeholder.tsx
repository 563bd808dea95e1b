interface Props {
  className: string;
  title: string;
  text: string;
  action?: { label: string; onClick: () => void };
}

export function Placeholder({ className, title, text, action }: Props) {
  return (
    <section className={`placeholder ${className}`}>
      <h1 className="page-title">{title}</h1>
      <p className="caption">{text}</p>
      {action && (
        <button type="button" className="btn btn-primary" onClick={action.onClick}>
          {action.label}
        </button>
      )}
    </section>
  );
}
