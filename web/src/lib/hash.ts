/** 32-bit string hash over UTF-16 code units: h = h × 31 + unit (mod 2^32). */
export function stringHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return h;
}
