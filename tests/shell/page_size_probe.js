// Loaded into every page of the program by the developer hook (TIDE_WELL_DEVTOOLS with
// TIDE_WELL_PAGE_SCRIPT): each page says what it lays itself out in on the program's
// output, once loaded and at every frame it draws at another size than the last (the
// frames a resize or a zoom passes through, not only where it settles).
(() => {
  let last = '';
  const report = () => {
    const text = JSON.stringify({ page: location.hash, width: innerWidth, height: innerHeight, ratio: devicePixelRatio });
    if (text === last) return;
    last = text;
    console.log('TIDE-PAGE-SIZE ' + text);
  };
  const frame = () => {
    report();
    requestAnimationFrame(frame);
  };
  addEventListener('load', report);
  addEventListener('resize', report);
  requestAnimationFrame(frame);
})();
