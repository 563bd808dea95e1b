// Imported first by the page's entry, before React: React's scheduler takes setImmediate
// when the page has one and a MessageChannel otherwise. In WebKit every message of a
// channel goes through the network process, so each render cost a second process its
// wake-ups; a zero timeout stays within the page.
const w = globalThis as unknown as Record<string, unknown>;
if (typeof w.setImmediate !== 'function') {
  w.setImmediate = (fn: (...args: unknown[]) => void, ...args: unknown[]) => setTimeout(fn, 0, ...args);
}
export {};
