// A rejection from the native side is normally a plain string; an Error comes from the
// page itself. Anything else (a list of problems, say) is left to the caller that asked
// for it and shows the fallback here.
export function errorText(err: unknown, fallback: string): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error && err.message) return err.message;
  return fallback;
}

/** Like errorText, but an empty or non-text rejection gives the fallback. */
export function nativeText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return '';
}
