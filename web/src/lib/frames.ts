/**
 * Calls `cb` as the frame after the next begins: by then whatever was committed before the
 * next frame has been laid out and drawn. Returns what cancels it.
 */
export function afterNextFrame(cb: () => void): () => void {
  let id = requestAnimationFrame(() => {
    id = requestAnimationFrame(cb);
  });
  return () => cancelAnimationFrame(id);
}
