// Imported first by the page's entry, before React: React's scheduler takes setImmediate
// when the page has one and a MessageChannel otherwise. In WebKit every message of a
// channel goes through the network process, so each render woke a second process; a
// message the window posts to itself stays within the page (and, unlike a timer, is not
// held back by a paused clock).
const w = globalThis as unknown as Record<string, unknown>;
if (typeof w.setImmediate !== 'function' && typeof window !== 'undefined' && typeof window.postMessage === 'function') {
  const TOKEN = 'tide:immediate';
  const queue: (() => void)[] = [];
  window.addEventListener('message', (e) => {
    if (e.source !== window || e.data !== TOKEN) return;
    e.stopImmediatePropagation();
    queue.shift()?.();
  });
  w.setImmediate = (fn: (...args: unknown[]) => void, ...args: unknown[]) => {
    queue.push(() => fn(...args));
    window.postMessage(TOKEN, '*');
  };
}
export {};
