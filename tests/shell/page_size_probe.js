// Loaded into every page of the program by the developer hook (TIDE_WELL_DEVTOOLS with
// TIDE_WELL_PAGE_SCRIPT): each page says what it lays itself out in, once loaded and on
// every change, on the program's output.
(() => {
  const report = () =>
    console.log(
      'TIDE-PAGE-SIZE ' +
        JSON.stringify({ page: location.hash, width: innerWidth, height: innerHeight, ratio: devicePixelRatio }),
    );
  addEventListener('load', report);
  addEventListener('resize', report);
})();
