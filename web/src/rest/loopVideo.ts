// The loop video drawn by the desktop under the page. A video the page plays itself makes
// the desktop's web view repaint the whole window for every frame; the desktop's own layer
// shows through a transparent page instead. The page names the scene and the painted
// frame's place; the desktop plays its own copy of the scene's file.
import { isMockMode } from '../bridge/native';
import type { CommandArgs } from '../bridge/commands';
import type { SceneId } from './restRules';
import type { Frame } from './seat';

export const LOOP_VIDEO_EVENT = 'tide://loop-video';

type LoopCommand = 'play_loop_video' | 'move_loop_video' | 'stop_loop_video';

export interface LoopVideoPort {
  invoke<C extends LoopCommand>(command: C, args: CommandArgs<C>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Promise<() => void>;
}

/**
 * 'starting': the desktop plays it, its first frame not yet drawn (the painting stays);
 * 'playing': its frames show, so the page lets them through;
 * 'page': the desktop has no such layer here, the page plays the video itself;
 * 'failed': the video cannot be played, the painting stays.
 */
export type LoopVideoState = 'starting' | 'playing' | 'page' | 'failed';

export interface LoopVideoSession {
  move(frame: Frame): void;
  stop(): void;
}

/** The desktop's door for the video, or null where there is none (mock mode, no shell). */
export function nativeLoopPort(): LoopVideoPort | null {
  if (typeof window === 'undefined' || isMockMode()) return null;
  const t = window.__TIDE_IPC__;
  return t ? { invoke: (c, a) => t.invoke(c, a), listen: (e, cb) => t.listen(e, cb) } : null;
}

const rect = (f: Frame) => ({ x: f.left, y: f.top, width: f.width, height: f.height });
const same = (a: Frame, b: Frame) => a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;

/**
 * Asks the desktop to play the scene's loop in `frame` (CSS pixels of the window) and reports
 * what became of it. Nothing is reported after stop(); stop() ends a video the desktop plays
 * or is still being asked to play (its commands run in the order they were sent).
 */
export function startLoopVideo(port: LoopVideoPort, scene: SceneId, frame: Frame, onState: (s: LoopVideoState) => void): LoopVideoSession {
  let stopped = false;
  let asked = false;
  let accepted = false;
  let drawn = false;
  let unlisten: (() => void) | null = null;
  let sent = frame;
  let wanted = frame;
  const report = (s: LoopVideoState) => {
    if (!stopped) onState(s);
  };
  port
    .listen(LOOP_VIDEO_EVENT, (payload) => {
      const p = payload as { scene?: unknown; state?: unknown } | null;
      if (stopped || !p || p.scene !== scene) return;
      if (p.state === 'playing' && !drawn) {
        drawn = true;
        report('playing');
      } else if (p.state === 'failed') {
        report('failed');
      }
    })
    .then(
      (off) => {
        if (stopped) {
          off();
          return;
        }
        unlisten = off;
        asked = true;
        port.invoke('play_loop_video', { scene, ...rect(frame) }).then(
          (reply) => {
            if (stopped) return;
            if (reply !== true) {
              report('page');
              return;
            }
            accepted = true;
            if (!drawn) report('starting');
            if (!same(sent, wanted)) {
              sent = wanted;
              void port.invoke('move_loop_video', rect(wanted)).catch(() => undefined);
            }
          },
          () => report('failed'),
        );
      },
      // Without the desktop's notices the page cannot tell when to let the frames through.
      () => report('page'),
    );
  return {
    move(next) {
      if (stopped || same(next, wanted)) return;
      wanted = next;
      if (!accepted) return;
      sent = next;
      void port.invoke('move_loop_video', rect(next)).catch(() => undefined);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      unlisten?.();
      if (asked) void port.invoke('stop_loop_video', {}).catch(() => undefined);
    },
  };
}
