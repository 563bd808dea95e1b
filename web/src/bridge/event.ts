// Page-side event module over the shell's injected IPC.
export async function listen(event: string, cb: (payload: unknown) => void): Promise<() => void> {
  const t = window.__TIDE_IPC__;
  if (!t) throw new Error('原生接口不可用');
  return t.listen(event, cb);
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
