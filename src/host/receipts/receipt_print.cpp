#include "host/receipts/receipt_print.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/receipts.h"
#include "core/schedule.h"
#include "core/text.h"
#include "core/travel/settle.h"
#include "host/displays.h"

namespace tide {

namespace {

constexpr int64_t kDismissGraceMs = 300'000;
constexpr int64_t kDismissProactiveMs = 1'800'000;

// Places and shows the window at the reader's font size; the shell posts the
// work to the main thread itself, and a failure there is not the caller's.
void show_receipt_window(Host& host) {
  if (auto placed = show_receipt_strip(host); !placed)
    std::fprintf(stderr, "[tide] receipt window not placed: %s\n", placed.error().c_str());
}

// Runs a window job on the main thread when the receipt window exists.
template <class F>
void with_receipt_window(Host& host, F job) {
  ShellPort* shell = &host.shell();
  (void)shell->post_main([shell, job] {
    if (shell->has_window("receipt")) (void)job(*shell);
  });
}

}  // namespace

WeeklyReceipt empty_week_receipt(std::string weekStart, std::string todayKey, int64_t now) {
  WeeklyReceipt r;
  r.weekStart = std::move(weekStart);
  r.weekEnd = std::move(todayKey);
  r.generatedAt = now;
  r.lines = {"这一周还没有留下关怀记录，先好好过个周末吧。", "下周从一杯温水开始，慢慢来就好。"};
  return r;
}

OpResult print_offwork_receipt(Host& host) {
  const int64_t now = host.now();
  DailyReceipt receipt;
  auto saved = mutate_document(host, [&](StoreData& d) {
    receipt = compose_offwork_receipt(d, now);
    d.offworkPrintedOn = receipt.date;
  });
  if (!saved) return std::unexpected(saved.error());
  {
    auto lock = host.lock_runtime();
    auto& rt = host.rt();
    rt.receipt = std::move(receipt);
    rt.weeklyReceipt.reset();
    rt.receiptTripId.reset();
    rt.receiptShowing = true;
    rt.receiptQueued = false;
  }
  // The page is sent what to print before its window shows.
  SnapshotOut out = emit_snapshot(host, "receipt");
  show_receipt_window(host);
  track(host, "receipt_print", "receipt", {{"kind", "offwork"}}, now);
  return out;
}

SnapshotOut print_weekly_receipt(Host& host, std::optional<std::string> weekStart) {
  const int64_t now = host.now();
  WeeklyReceipt receipt;
  {
    auto doc = host.lock_store();
    const uint8_t c = capped_cutoff(doc->settings.work.dayCutoffHour);
    // A given week is taken as written; the composer decides whether it is a date.
    std::string week = weekStart && !trim_unicode(*weekStart).empty() ? std::move(*weekStart) : week_start_key(now, c);
    if (auto w = compose_weekly_receipt(*doc, week, now))
      receipt = std::move(*w);
    else
      receipt = empty_week_receipt(week, logical_day_key(now, c), now);
    doc->weeklySummaryShownWeek = std::move(week);
    host.store().changed();
  }
  {
    auto lock = host.lock_runtime();
    auto& rt = host.rt();
    rt.weeklyReceipt = std::move(receipt);
    rt.receipt.reset();
    rt.receiptTripId.reset();
    rt.receiptShowing = true;
    rt.receiptQueued = false;
  }
  SnapshotOut out = emit_snapshot(host, "receipt");
  show_receipt_window(host);
  track(host, "receipt_print", "receipt", {{"kind", "weekly"}}, now);
  return out;
}

OpResult dismiss_receipt(Host& host, bool torn) {
  const int64_t now = host.now();
  std::optional<DailyReceipt> daily;
  std::optional<WeeklyReceipt> weekly;
  std::optional<std::string> tripId;
  {
    auto lock = host.lock_runtime();
    auto& rt = host.rt();
    rt.receiptShowing = false;
    rt.receiptFrame.reset();
    raise_time(rt.promptGraceUntil, now, kDismissGraceMs);
    raise_time(rt.proactiveNotBefore, now, kDismissProactiveMs);
    daily = std::exchange(rt.receipt, std::nullopt);
    weekly = std::exchange(rt.weeklyReceipt, std::nullopt);
    tripId = std::exchange(rt.receiptTripId, std::nullopt);
  }
  // Only a trip receipt shown on its own is torn: a daily or weekly receipt
  // on screen means the trip's receipt was not what the user tore.
  if (torn && tripId && !daily && !weekly) {
    auto saved = mutate_document(host, [&](StoreData& d) { tear_trip_receipt(d.travel.trips, *tripId, now); });
    if (!saved) return std::unexpected(saved.error());
  }
  with_receipt_window(host, [](ShellPort& shell) { return shell.hide_window("receipt"); });
  SnapshotOut out = emit_snapshot(host);
  std::optional<int32_t> pid;
  {
    auto lock = host.lock_runtime();
    pid = std::exchange(host.rt().previousAppPid, std::nullopt);
  }
  host.shell().refocus_previous_app(pid);
  return out;
}

void focus_receipt_window(Host& host) {
  const auto shown = host.shell().shown_windows();
  if (std::find(shown.begin(), shown.end(), "receipt") == shown.end()) (void)emit_snapshot(host, "receipt");
  with_receipt_window(host, [](ShellPort& shell) { return shell.order_front("receipt"); });
}

}  // namespace tide
