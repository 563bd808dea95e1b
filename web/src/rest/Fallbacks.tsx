// Drawn stand-ins for the scene paintings: one interior per scene with a window or
// opening, a light, furniture and a cup, and the scene's moving elements.
import { useId } from 'react';
import type { CSSProperties, ReactNode } from 'react';
import type { SceneId } from './restRules';

const range = (n: number) => Array.from({ length: n }, (_, i) => i);
const anim = (delay: number, duration?: number): CSSProperties => ({
  animationDelay: `${delay}s`,
  ...(duration !== undefined ? { animationDuration: `${duration}s` } : {}),
});

function Room({ wall, floor, window: win, light, children }: { wall: string; floor: string; window: ReactNode; light: string; children?: ReactNode }) {
  return (
    <>
      <rect width="1200" height="800" fill={wall} />
      {win}
      <rect y="600" width="1200" height="200" fill={floor} />
      <circle cx="220" cy="170" r="46" fill={light} opacity="0.85" />
      <rect x="214" y="40" width="12" height="90" fill="#5b4636" />
      <rect x="700" y="470" width="380" height="150" rx="36" fill="#8a5a44" />
      <rect x="730" y="430" width="320" height="70" rx="30" fill="#a26d52" />
      <rect x="180" y="540" width="170" height="16" rx="6" fill="#6e4c37" />
      <rect x="200" y="556" width="14" height="60" fill="#6e4c37" />
      <rect x="316" y="556" width="14" height="60" fill="#6e4c37" />
      <path d="M248 512 h44 l-6 28 h-32 z" fill="#f3efe6" />
      {children}
    </>
  );
}

function Steam({ x = 270, y = 500 }: { x?: number; y?: number }) {
  return (
    <g className="rest-steam" fill="none" stroke="#fff" strokeOpacity="0.7" strokeWidth="3" strokeLinecap="round">
      <path d={`M${x - 8} ${y} q-8 -14 0 -28 q8 -14 0 -28`} />
      <path d={`M${x + 8} ${y} q-8 -14 0 -28 q8 -14 0 -28`} />
    </g>
  );
}

function Win({ sky, children }: { sky: string; children?: ReactNode }) {
  const clip = `rest-win-${useId().replace(/:/g, '')}`;
  return (
    <g>
      <rect x="420" y="90" width="560" height="380" rx="14" fill={sky} />
      <clipPath id={clip}>
        <rect x="420" y="90" width="560" height="380" rx="14" />
      </clipPath>
      <g clipPath={`url(#${clip})`}>{children}</g>
      <rect x="420" y="90" width="560" height="380" rx="14" fill="none" stroke="#6e4c37" strokeWidth="14" />
      <line x1="700" y1="90" x2="700" y2="470" stroke="#6e4c37" strokeWidth="10" />
    </g>
  );
}
const WINDOW = (sky: string, children?: ReactNode) => <Win sky={sky}>{children}</Win>;

function Rain() {
  return (
    <Room
      wall="#3b4654"
      floor="#2d3540"
      light="#ffd58a"
      window={WINDOW(
        '#5d6f82',
        range(34).map((i) => {
          const x = 120 + ((73 * i) % 700);
          const y = -40 + ((41 * i) % 680);
          const len = 18 + 9 * (i % 5);
          return (
            <line
              key={i}
              className="rest-rain-line"
              x1={x}
              y1={y}
              x2={x - 4}
              y2={y + len}
              stroke="#cfe0f0"
              strokeWidth={i % 3 === 0 ? 1.7 : 1.1}
              style={anim(-0.11 * i, 0.85 + 0.18 * (i % 4))}
            />
          );
        }),
      )}
    >
      <Steam />
    </Room>
  );
}

function Forest() {
  return (
    <Room
      wall="#3f5241"
      floor="#33402f"
      light="#ffe3a0"
      window={WINDOW('#9cc39a', [
        <path key="t1" d="M480 470 l60 -220 l60 220 z" fill="#2f5a33" />,
        <path key="t2" d="M760 470 l70 -260 l70 260 z" fill="#3b6b3d" />,
      ])}
    >
      {range(14).map((i) => (
        <ellipse
          key={i}
          className="rest-leaf-drift"
          cx={160 + ((127 * i) % 880)}
          cy={90 + ((71 * i) % 360)}
          rx="9"
          ry="4"
          fill="#c9a545"
          transform={`rotate(${(37 * i) % 180} ${160 + ((127 * i) % 880)} ${90 + ((71 * i) % 360)})`}
          style={anim(-0.7 * i, 8 + (i % 5))}
        />
      ))}
    </Room>
  );
}

function Sea() {
  return (
    <Room
      wall="#46617a"
      floor="#3a4e62"
      light="#ffe6b0"
      window={WINDOW(
        '#9fc8e4',
        range(8).map((i) => <path key={i} d={`M420 ${404 + 27 * i} q70 -12 140 0 t140 0 t140 0 t140 0`} fill="none" stroke="#e8f4fb" strokeWidth="3" opacity="0.8" />),
      )}
    />
  );
}

function Fire() {
  return (
    <Room
      wall="#2b2230"
      floor="#231b26"
      light="#ffb766"
      window={WINDOW(
        '#1b2440',
        range(46).map((i) => <circle key={i} cx={(263 * i) % 1200} cy={(157 * i) % 430} r={1.2 + 0.7 * (i % 3)} fill="#fff6d8" />),
      )}
    >
      <rect x="470" y="520" width="200" height="90" rx="10" fill="#4a3a33" />
      {[0, 1, 2].map((i) => (
        <path key={i} className="rest-flame" d={`M${530 + 40 * i} 560 q-18 -40 0 -80 q18 40 0 80 z`} fill={['#ff8a3d', '#ffb347', '#ff6a2b'][i]} style={anim(-0.3 * i)} />
      ))}
      {range(9).map((i) => (
        <circle key={i} className="rest-spark" cx={540 + ((23 * i) % 90)} cy={480 - ((17 * i) % 40)} r="2.2" fill="#ffd27a" style={anim(-0.35 * i)} />
      ))}
    </Room>
  );
}

function Cafe() {
  return (
    <Room wall="#6b5140" floor="#4f3b2f" light="#ffdca8" window={WINDOW('#f0d7b4', [<rect key="a" x="430" y="330" width="540" height="140" fill="#c9a88a" />])}>
      <Steam />
    </Room>
  );
}

function Snow() {
  return (
    <Room
      wall="#4b5566"
      floor="#3c4553"
      light="#ffe7b8"
      window={WINDOW(
        '#c8d6e6',
        range(42).map((i) => (
          <circle
            key={i}
            className="rest-snow"
            cx={140 + ((47 * i) % 620)}
            cy={(31 * i) % 560}
            r={1.5 + 0.8 * (i % 4)}
            fill="#fff"
            style={anim(-0.5 * i, 7 + (i % 6))}
          />
        )),
      )}
    >
      <Steam />
    </Room>
  );
}

const DRAWINGS: Record<SceneId, () => React.JSX.Element> = { rain: Rain, forest: Forest, sea: Sea, fire: Fire, cafe: Cafe, snow: Snow };

export function SceneFallback({ scene, className }: { scene: SceneId; className?: string }) {
  const Drawing = DRAWINGS[scene] ?? Rain;
  return (
    <svg className={`rest-fallback is-${scene}${className ? ` ${className}` : ''}`} viewBox="0 0 1200 800" preserveAspectRatio="xMidYMid slice" aria-hidden="true">
      <Drawing />
    </svg>
  );
}
