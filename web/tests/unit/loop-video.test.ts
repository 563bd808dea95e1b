import { describe, expect, it } from 'vitest';
import { LOOP_VIDEO_EVENT, startLoopVideo } from '../../src/rest/loopVideo';
import type { LoopVideoPort, LoopVideoState } from '../../src/rest/loopVideo';

const FRAME = { left: -24, top: 0, width: 1248, height: 832 };

/** A desktop double: records the calls, answers play as told, and sends events on demand. */
function desktop(playReply: () => Promise<unknown>) {
  const calls: [string, object][] = [];
  const listeners = new Set<(p: unknown) => void>();
  const port: LoopVideoPort = {
    invoke(command, args) {
      calls.push([command, args]);
      return command === 'play_loop_video' ? playReply() : Promise.resolve(null);
    },
    listen(event, cb) {
      expect(event).toBe(LOOP_VIDEO_EVENT);
      listeners.add(cb);
      return Promise.resolve(() => listeners.delete(cb));
    },
  };
  const send = (payload: unknown) => [...listeners].forEach((l) => l(payload));
  return { port, calls, send, listeners };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the loop video drawn by the desktop', () => {
  it('plays, lets the frames through on the first one, follows the frame and stops', async () => {
    const d = desktop(() => Promise.resolve(true));
    const states: LoopVideoState[] = [];
    const s = startLoopVideo(d.port, 'fire', FRAME, (st) => states.push(st));
    await settle();
    expect(d.calls).toEqual([['play_loop_video', { scene: 'fire', x: -24, y: 0, width: 1248, height: 832 }]]);
    expect(states).toEqual(['starting']);
    d.send({ scene: 'rain', state: 'playing' }); // another scene's notice
    d.send({ scene: 'fire', state: 'playing' });
    d.send({ scene: 'fire', state: 'playing' });
    expect(states).toEqual(['starting', 'playing']);
    s.move(FRAME); // unchanged: nothing sent
    s.move({ left: 0, top: -10, width: 900, height: 600 });
    s.stop();
    d.send({ scene: 'fire', state: 'failed' });
    s.stop();
    await settle();
    expect(d.calls.slice(1)).toEqual([
      ['move_loop_video', { x: 0, y: -10, width: 900, height: 600 }],
      ['stop_loop_video', {}],
    ]);
    expect(states).toEqual(['starting', 'playing']);
    expect(d.listeners.size).toBe(0);
  });

  it.each([
    ['no layer here: the page plays it', () => Promise.resolve(false), ['page']],
    ['the pipeline cannot be built: the painting stays', () => Promise.reject('no decoder'), ['failed']],
  ] as const)('%s', async (_name, reply, expected) => {
    const d = desktop(reply);
    const states: LoopVideoState[] = [];
    startLoopVideo(d.port, 'sea', FRAME, (st) => states.push(st));
    await settle();
    expect(states).toEqual(expected);
  });

  it('reports a video that gave up after it started', async () => {
    const d = desktop(() => Promise.resolve(true));
    const states: LoopVideoState[] = [];
    startLoopVideo(d.port, 'snow', FRAME, (st) => states.push(st));
    await settle();
    d.send({ scene: 'snow', state: 'failed' });
    expect(states).toEqual(['starting', 'failed']);
  });

  it('a first frame told before the reply is not taken back by it', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const d = desktop(() => new Promise((r) => (answer = r)));
    const states: LoopVideoState[] = [];
    startLoopVideo(d.port, 'cafe', FRAME, (st) => states.push(st));
    await settle();
    d.send({ scene: 'cafe', state: 'playing' });
    answer(true);
    await settle();
    expect(states).toEqual(['playing']);
  });

  it('left while the desktop is still asked: stopped after the play, the latest frame not sent, nothing reported', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const d = desktop(() => new Promise((r) => (answer = r)));
    const states: LoopVideoState[] = [];
    const s = startLoopVideo(d.port, 'forest', FRAME, (st) => states.push(st));
    await settle();
    s.move({ left: 1, top: 2, width: 3, height: 4 });
    s.stop();
    answer(true);
    await settle();
    expect(d.calls.map((c) => c[0])).toEqual(['play_loop_video', 'stop_loop_video']);
    expect(states).toEqual([]);
  });

  it('a frame changed while asked is sent once the desktop plays', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const d = desktop(() => new Promise((r) => (answer = r)));
    const s = startLoopVideo(d.port, 'rain', FRAME, () => undefined);
    await settle();
    s.move({ left: 5, top: 5, width: 10, height: 10 });
    s.move({ left: 0, top: 0, width: 1500, height: 1000 });
    answer(true);
    await settle();
    expect(d.calls.slice(1)).toEqual([['move_loop_video', { x: 0, y: 0, width: 1500, height: 1000 }]]);
  });

  it('stopped before the desktop listened: nothing is asked', async () => {
    const d = desktop(() => Promise.resolve(true));
    const s = startLoopVideo(d.port, 'rain', FRAME, () => undefined);
    s.stop();
    await settle();
    expect(d.calls).toEqual([]);
    expect(d.listeners.size).toBe(0);
  });
});
