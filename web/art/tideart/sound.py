"""Ambience sounds: noise beds shaped with sox, sparse events written here,
each mixed into a seamless loop (the tail is cross-faded into the head) and
encoded as constant-bit-rate MP3 at 44.1 kHz stereo."""
import math
import os
import random
import struct
import subprocess
import wave

from .tools import run

RATE = 44100
XFADE = 3.0
TARGET_RMS_DB = -19.0

# stem: (seconds, kbps)
SOUNDS = {
    "rain": (89, 96),
    "forest": (68, 128),
    "sea": (90, 96),
    "fire": (58, 96),
    "cafe": (28, 128),
    "room": (42, 96),
    "snow": (117, 96),
}


def _sox(*args):
    run(["sox", "-R", "-V1"] + [str(a) for a in args])


def _rms_db(wav):
    proc = subprocess.run(["sox", "-R", wav, "-n", "stats"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True)
    for ln in proc.stderr.decode().splitlines():
        if ln.startswith("RMS lev dB"):
            return float(ln.split()[3])
    raise RuntimeError("no level for %s" % wav)


def _noise_stereo(work, name, colour, seconds, effects, offset=7.0):
    """Stereo noise: one long mono stream read at two offsets, so the
    channels are unrelated but the result is repeatable."""
    mono = os.path.join(work, name + "-mono.wav")
    _sox("-n", "-r", RATE, "-c", 1, "-b", 16, mono, "synth", seconds + offset + 1,
         colour + "noise", *effects)
    left = os.path.join(work, name + "-l.wav")
    right = os.path.join(work, name + "-r.wav")
    _sox(mono, left, "trim", 0, seconds)
    _sox(mono, right, "trim", offset, seconds)
    out = os.path.join(work, name + ".wav")
    _sox("-M", left, right, out)
    for p in (mono, left, right):
        os.remove(p)
    return out


def _write_events(path_, seconds, events, seed, stereo_spread=0.6):
    """Writes a stereo track of short synthesized events.

    `events(rnd)` yields (start_s, samples list, pan -1..1)."""
    n = int(seconds * RATE)
    left = [0.0] * n
    right = [0.0] * n
    rnd = random.Random(seed)
    for start, samples, pan in events(rnd, seconds):
        i0 = int(start * RATE)
        gl = math.cos((pan * stereo_spread + 1) * math.pi / 4)
        gr = math.sin((pan * stereo_spread + 1) * math.pi / 4)
        for k, v in enumerate(samples):
            j = i0 + k
            if j >= n:
                break
            left[j] += v * gl
            right[j] += v * gr
    _write_wav(path_, left, right)


def _write_wav(path_, left, right):
    frames = bytearray()
    pack = struct.Struct("<hh").pack
    for a, b in zip(left, right):
        frames += pack(max(-32767, min(32767, int(a * 32767))),
                       max(-32767, min(32767, int(b * 32767))))
    with wave.open(path_, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def _envelope_wav(path_, seconds, fn):
    """A stereo gain curve sampled every 10 ms and stretched to audio rate."""
    n = int(seconds * RATE)
    step = RATE // 100
    pts = [fn(i / 100.0) for i in range(int(seconds * 100) + 2)]
    vals = []
    for i in range(n):
        k, r = divmod(i, step)
        a, b = pts[k], pts[k + 1]
        vals.append(a + (b - a) * r / step)
    _write_wav(path_, vals, vals)


# --- event shapes -------------------------------------------------------------------

def _blip(rnd, freq, length, amp, decay, sweep=0.0):
    n = int(length * RATE)
    ph = 0.0
    out = []
    for i in range(n):
        t = i / RATE
        f = freq * (1 + sweep * t / length)
        ph += 2 * math.pi * f / RATE
        env = amp * math.exp(-t * decay) * min(1.0, t * 400)
        out.append(env * math.sin(ph))
    return out


def _crackle(rnd, amp):
    n = int(rnd.uniform(0.002, 0.012) * RATE)
    return [amp * rnd.uniform(-1, 1) * math.exp(-i / (n / 4.0)) for i in range(n)]


def _chirp_phrase(rnd):
    base = rnd.uniform(2600, 4200)
    out = []
    for k in range(rnd.randint(2, 5)):
        s = _blip(rnd, base * rnd.uniform(0.9, 1.15), rnd.uniform(0.06, 0.14), 0.22, 18,
                  sweep=rnd.uniform(-0.3, 0.4))
        out += s + [0.0] * int(rnd.uniform(0.03, 0.09) * RATE)
    return out


def _clink(rnd):
    n = int(0.5 * RATE)
    f = [2300 * rnd.uniform(0.95, 1.05), 3900, 5400]
    return [0.10 * math.exp(-i / RATE * 9) * sum(math.sin(2 * math.pi * ff * i / RATE) / (k + 1)
                                                 for k, ff in enumerate(f)) for i in range(n)]


# --- the sounds --------------------------------------------------------------------

def _layers(stem, work, seconds):
    """Returns [(wav, volume)] for one sound, `seconds` long."""
    L = seconds
    if stem == "rain":
        bed = _noise_stereo(work, "rain-bed", "pink", L,
                            ["highpass", 350, "lowpass", 7500, "tremolo", 0.13, 12])

        def drops(rnd, s):
            # mostly tiny noisy ticks on leaves and glass, now and then a clearer drip
            t = 0.0
            while t < s:
                t += rnd.expovariate(34)
                if rnd.random() < 0.85:
                    yield t, _crackle(rnd, rnd.uniform(0.04, 0.14)), rnd.uniform(-1, 1)
                else:
                    yield t, _blip(rnd, rnd.uniform(1400, 3200), 0.05, rnd.uniform(0.03, 0.08), 90,
                                   sweep=0.3), rnd.uniform(-1, 1)
        ev = os.path.join(work, "rain-ev.wav")
        _write_events(ev, L, drops, 101)
        soft = os.path.join(work, "rain-ev-soft.wav")
        _sox(ev, soft, "highpass", 900, "lowpass", 6500)
        return [(bed, 0.9), (soft, 0.6)]
    if stem == "forest":
        wind = _noise_stereo(work, "forest-wind", "brown", L,
                             ["lowpass", 900, "synth", "sine", "amod", "%.5f" % (4 / L), 55])
        rustle = _noise_stereo(work, "forest-rustle", "pink", L,
                               ["sinc", "1500-6000", "tremolo", "%.5f" % (6 / L), 70], offset=11)

        def birds(rnd, s):
            t = rnd.uniform(0.5, 2)
            while t < s - 2:
                yield t, _chirp_phrase(rnd), rnd.uniform(-1, 1)
                t += rnd.uniform(2.5, 7)
        ev = os.path.join(work, "forest-ev.wav")
        _write_events(ev, L, birds, 202)
        return [(wind, 0.8), (rustle, 0.12), (ev, 0.6)]
    if stem == "sea":
        swell = _noise_stereo(work, "sea-swell", "brown", L,
                              ["lowpass", 1200, "synth", "sine", "amod", "%.5f" % (10 / L), 75])
        foam = _noise_stereo(work, "sea-foam", "pink", L,
                             ["highpass", 1500, "synth", "sine", "amod", "%.5f" % (10 / L), 90],
                             offset=13)
        return [(swell, 0.9), (foam, 0.25)]
    if stem == "fire":
        rumble = _noise_stereo(work, "fire-rumble", "brown", L, ["lowpass", 500, "tremolo", 0.7, 25])

        def crackles(rnd, s):
            t = 0.0
            while t < s:
                t += rnd.expovariate(9)
                burst = rnd.random() < 0.15
                for k in range(rnd.randint(3, 8) if burst else 1):
                    yield t + k * rnd.uniform(0.01, 0.05), _crackle(rnd, rnd.uniform(0.2, 0.8)), rnd.uniform(-0.6, 0.6)
        ev = os.path.join(work, "fire-ev.wav")
        _write_events(ev, L, crackles, 303)
        return [(rumble, 0.9), (ev, 0.55)]
    if stem in ("cafe", "room"):
        voices = _noise_stereo(work, stem + "-voices", "pink", L,
                               ["sinc", "250-2800", "equalizer", 700, "1q", 4])
        env = os.path.join(work, stem + "-env.wav")
        rnd = random.Random(404 if stem == "cafe" else 505)
        syll = [(rnd.uniform(3.0, 6.0), rnd.uniform(0, 1)) for _ in range(4)]

        def murmur(t):
            v = 0.45
            for f, ph in syll:
                v += 0.16 * math.sin(2 * math.pi * (f * t + ph))
            # keep it periodic over the loop so the seam matches
            return max(0.05, v * (0.8 + 0.2 * math.sin(2 * math.pi * t * 3 / L)))
        _envelope_wav(env, L, murmur)
        shaped = os.path.join(work, stem + "-murmur.wav")
        _sox("-T", voices, env, shaped)
        hum = _noise_stereo(work, stem + "-hum", "brown", L, ["lowpass", 220], offset=5)
        layers = [(shaped, 0.9 if stem == "cafe" else 0.35), (hum, 0.5 if stem == "cafe" else 0.8)]
        if stem == "cafe":
            def clinks(rnd2, s):
                t = rnd2.uniform(1, 3)
                while t < s - 1:
                    yield t, _clink(rnd2), rnd2.uniform(-1, 1)
                    t += rnd2.uniform(3, 8)
            ev = os.path.join(work, "cafe-ev.wav")
            _write_events(ev, L, clinks, 606)
            layers.append((ev, 0.6))
        return layers
    if stem == "snow":
        wind = _noise_stereo(work, "snow-wind", "pink", L,
                             ["sinc", "180-1400", "synth", "sine", "amod", "%.5f" % (9 / L), 80])
        hush = _noise_stereo(work, "snow-hush", "brown", L, ["lowpass", 300], offset=9)
        return [(wind, 0.7), (hush, 0.6)]
    raise KeyError(stem)


def build(stem, out_mp3, work):
    seconds, kbps = SOUNDS[stem]
    total = seconds + XFADE
    layers = _layers(stem, work, total)
    mixed = os.path.join(work, stem + "-mix.wav")
    args = ["-m"]
    for wav, vol in layers:
        args += ["-v", "%.3f" % vol, wav]
    if len(layers) == 1:
        _sox(layers[0][0], mixed, "vol", "%.3f" % layers[0][1])
    else:
        _sox(*(args + [mixed]))
    # seamless loop: the part after the end fades out over the fading-in head
    body = os.path.join(work, stem + "-body.wav")
    tail = os.path.join(work, stem + "-tail.wav")
    _sox(mixed, body, "trim", 0, seconds, "fade", "q", XFADE)
    _sox(mixed, tail, "trim", seconds, XFADE, "fade", "q", 0, XFADE, XFADE, "pad", 0,
         seconds - XFADE)
    looped = os.path.join(work, stem + "-loop.wav")
    _sox("-m", "-v", 1, body, "-v", 1, tail, looped)
    # every ambience sits at the same loudness; the limiter only guards peaks
    level = os.path.join(work, stem + "-level.wav")
    gain = TARGET_RMS_DB - _rms_db(looped)
    _sox(looped, level, "gain", "%.2f" % gain, "compand", "0,0.1", "-6,-6,0,-3", "0", "-90", "0")
    looped = level
    run(["lame", "--silent", "--cbr", "-b", str(kbps), "-q", "2", "-m", "j",
         "--noreplaygain", "--resample", "44.1", looped, out_mp3])
