// Page-side call module over the shell's injected IPC.
function ipc() {
  const t = window.__TIDE_IPC__;
  if (!t) throw new Error('原生接口不可用');
  return t;
}

export function invoke(command: string, args: object = {}): Promise<unknown> {
  try {
    return ipc().invoke(command, args);
  } catch (err) {
    return Promise.reject(err);
  }
}
