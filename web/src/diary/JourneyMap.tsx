// A journey's little hand-drawn map: four stops over the chapter's painting, the path
// walked so far drawn solid.
import { assetUrl } from '../assets';
import { MAP_POINTS, mapCurrent } from './logic';

export function JourneyMap({ id, step, label }: { id: string; step: number; label?: string }) {
  const c = mapCurrent(step);
  const line = (pts: readonly (readonly [number, number])[]) => pts.map(([x, y]) => `${x},${y}`).join(' ');
  const art = assetUrl(`${id}.webp`);
  const [cx, cy] = MAP_POINTS[c];
  return (
    <div className="journey-map">
      <svg viewBox="0 0 320 180" width="320" height="180" role="img" aria-label={label ? `旅程地图：${label}` : '旅程地图'}>
        {art && <image href={art} x="0" y="0" width="320" height="180" preserveAspectRatio="xMidYMid slice" />}
        <polyline points={line(MAP_POINTS)} fill="none" stroke="#FBF3E0" strokeWidth={6.5} strokeDasharray="2 9" strokeLinecap="round" />
        <polyline points={line(MAP_POINTS)} fill="none" stroke="#B98A55" strokeWidth={3.2} strokeDasharray="2 9" strokeLinecap="round" />
        {c > 0 && <polyline className="journey-map-walked" points={line(MAP_POINTS.slice(0, c + 1))} fill="none" stroke="#A9743F" strokeWidth={5} strokeLinecap="round" />}
        {MAP_POINTS.map(([x, y], i) => (
          <g key={i} className={i === c ? 'journey-map-point is-now' : 'journey-map-point'}>
            <circle cx={x} cy={y} r={i === c ? 9.5 : 6.5} fill="#FFF8E7" />
            <circle
              cx={x}
              cy={y}
              r={i === c ? 7 : 4.2}
              fill={i < c ? '#F3D48A' : i === c ? '#D08445' : '#F7EBD0'}
              stroke="#7D5738"
              strokeWidth={i === c ? 3 : 2}
            />
          </g>
        ))}
      </svg>
      {label && (
        <span className="journey-map-now" style={{ left: `${(cx / 320) * 100}%`, top: `${(cy / 180) * 100}%` }}>
          {label}
        </span>
      )}
    </div>
  );
}
