// Joining a text that came from elsewhere (a wish, an AI line, a bubble line) to a tail
// that the page writes. The text may end its own sentence; the tail may begin with a
// mark of its own. One mark stands at the seam: a question, an exclamation, a tilde or
// an ellipsis of the text stays (it carries the tone) and the tail's mark goes; a plain
// full stop, comma or colon of the text gives way to the tail's mark.

const KEEP = /[？！?!～~…]$/u;
const GIVE_WAY = /[。．.，,、；;：:\s]+$/u;
const LEADING = /^[。．.，,、；;：:]+/u;

export function joinAtMark(text: string, tail: string): string {
  const head = text.trimEnd();
  if (!LEADING.test(tail)) return head + tail;
  if (KEEP.test(head)) return head + tail.replace(LEADING, '');
  return head.replace(GIVE_WAY, '') + tail;
}
