// Loaded into the program's pages by the developer hook (TIDE_WELL_DEVTOOLS with
// TIDE_WELL_PAGE_SCRIPT) for the rest room's desktop test: twice a second the main page says
// where its loop video's clock stands, and in which scene. The media engine's end-of-pass
// notice, now and then lost by the engine itself, is lost every time here: a video's
// 'ended' reaches nothing of the page's.
(() => {
  addEventListener('ended', (e) => {
    if (e.target instanceof HTMLVideoElement) e.stopImmediatePropagation();
  }, true);
  setInterval(() => {
    if (location.hash !== '#main') return;
    const v = document.querySelector('video');
    const scene = document.querySelector('.rest-backdrop')?.getAttribute('data-scene') ?? null;
    console.log('TIDE-LOOP-VIDEO ' + JSON.stringify({ scene, time: v ? v.currentTime : null, paused: v ? v.paused : null }));
  }, 500);
})();
