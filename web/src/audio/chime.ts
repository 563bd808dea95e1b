type Ctx = AudioContext;

function audioContextCtor(): (new () => Ctx) | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as { AudioContext?: new () => Ctx; webkitAudioContext?: new () => Ctx };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

/** The soft two-tone chime that ends a guide or confirms care. */
export function playFinishChime(volume: number): void {
  const Ctor = audioContextCtor();
  if (!Ctor) return;
  try {
    const ctx = new Ctor();
    const t = ctx.currentTime;
    const peak = Math.min(0.22, Math.max(0.02, (volume / 100) * 0.18));
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0.0001, t);
    gain.gain.linearRampToValueAtTime(peak, t + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.65);
    gain.connect(ctx.destination);
    for (const [freq, detune] of [
      [528, 0],
      [792, 4],
    ]) {
      const osc = ctx.createOscillator();
      osc.type = 'sine';
      osc.frequency.value = freq;
      osc.detune.value = detune;
      osc.connect(gain);
      osc.start(t);
      osc.stop(t + 0.68);
    }
    setTimeout(() => void ctx.close().catch(() => undefined), 800);
  } catch {
    /* no sound is fine */
  }
}
