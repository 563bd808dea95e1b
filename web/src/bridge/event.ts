// Page-side event module over the shell's injected IPC.

/**
 * The shell may hand a listener either the payload itself or the envelope
 * {event, payload}; listeners here always get the payload.
 */
export function unwrapEvent(event: string, message: unknown): unknown {
  if (message && typeof message === 'object' && !Array.isArray(message)) {
    const m = message as { event?: unknown; payload?: unknown };
    if (m.event === event && 'payload' in m && Object.keys(m).length === 2) return m.payload;
  }
  return message;
}

export async function listen(event: string, cb: (payload: unknown) => void): Promise<() => void> {
  const t = window.__TIDE_IPC__;
  if (!t) throw new Error('原生接口不可用');
  return t.listen(event, (message) => cb(unwrapEvent(event, message)));
}

export async function once(event: string, cb: (payload: unknown) => void): Promise<() => void> {
  let off: (() => void) | null = null;
  let done = false;
  off = await listen(event, (p) => {
    if (done) return;
    done = true;
    off?.();
    cb(p);
  });
  return off;
}
