// Snapshots for the receipt and onboarding tests: the files in tests/fixtures/ were written
// by `tide-harness run` sessions (scripts/receipt-fixtures.mjs); a few states are copies of
// them with one block changed.
import { readFileSync } from 'node:fs';

const load = (name) => JSON.parse(readFileSync(new URL(`../fixtures/${name}`, import.meta.url), 'utf8'));

export function receiptFixtures() {
  // The off-work print's reply, the week's print's reply, a document with three trip
  // receipts kept in the book, and a fresh document before the onboarding.
  const offwork = load('receipt-offwork-printed.json');
  const weekly = load('receipt-week-printed.json');
  const trips = load('receipt-three-trips.json');
  const fresh = load('fresh-start.json');
  const idle = { active: false, queued: false, receipt: null, daily: null, weekly: null };
  return {
    offwork,
    weekly,
    trips,
    // The newest trip receipt shown again, as the host does when it prints one.
    trip: { shown: { ...trips, receipt: { ...trips.receipt, active: true, receipt: trips.travel.receipts[0] } } },
    fresh: {
      snapshot: fresh,
      // The host's answer after the paper was torn: the block empty, the day printed.
      afterDismiss: { ...offwork, receipt: { ...offwork.receipt, ...idle, offworkPrintedToday: true } },
    },
  };
}
