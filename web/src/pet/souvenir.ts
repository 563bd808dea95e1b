// Which picture stands for a keepsake's souvenir id.
const KNOWN = new Set(['souv_stage_0', 'souv_stage_1', 'souv_stage_2', 'souv_stage_3', 'souv_stage_4', 'souv_trip_river', 'souv_home_window', 'souv_special_forest']);

/** The asset file for a souvenir id, or null for the grey pebble drawn in its place. */
export function souvenirArt(id: string | null | undefined): string | null {
  if (!id) return 'trip_river.png';
  const name = id.startsWith('disc_') ? `souv_${id.slice(5)}` : id;
  if (!KNOWN.has(name)) return null;
  return `${name.slice(5)}.png`;
}
