// Page assets by file name ("otter-idle.png", "rain.mp3", "postcard/trip_river.webp" …). Vite emits each as
// "assets/{stem}-{hash}.{ext}" and hands back its URL relative to the main script.
const files = import.meta.glob<string>('./assets/**/*.{png,webp,mp4,mp3}', {
  eager: true,
  query: '?url',
  import: 'default',
});

const byName = new Map<string, string>();
for (const [path, url] of Object.entries(files)) byName.set(path.slice('./assets/'.length), url);

/** URL of a page asset, or '' when the build has no such file. */
export function assetUrl(name: string): string {
  return byName.get(name) ?? '';
}

export function assetNames(): string[] {
  return [...byName.keys()];
}
