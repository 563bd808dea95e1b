// Session mode (`tide-harness run DIR [--events] [--shell] [--answer-first]`):
// the host on a data folder with a fake clock, fake probes and a fake shell,
// driven by JSON instructions on standard input, one per line; answers on
// standard output.
//
// An answer normally waits for the saves its instruction asked for, so that
// the data folder holds what was answered. With --answer-first it is written
// as soon as the command answers, as the program answers its page, and the
// save follows in the background (what a kill soon after an answer loses).
// Saving starting to fail or working again is always printed as the event the
// pages are sent, {"event":"tide://save-state","target":"*","payload":
// {"failure":"保存失败，未写入：…"|null}}, with or without --events.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "harness.h"
#include "testing/fake_shell.h"
#include "host/emit.h"
#include "host/host.h"
#include "host/setup.h"
#include "host/task_pool.h"
#include "host/tick/tick.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "testing/fake_clock.h"
#include "testing/fake_probes.h"
#include "telemetry/telemetry.h"

namespace tide::harness {

namespace {

using nlohmann::json;

std::mutex gOut;

void out_line(const std::string& text) {
  std::lock_guard lock(gOut);
  print_line(text);
}

Rect read_rect(const json& j) {
  Rect r;
  r.x = j.value("x", 0);
  r.y = j.value("y", 0);
  r.width = j.value("width", 0u);
  r.height = j.value("height", 0u);
  return r;
}

// {"displays": [{"id"/"name", "frame", "workArea", "scale"/"scaleFactor", "primary"}]}
std::optional<std::string> set_displays(FakeShell& shell, const json& list) {
  if (!list.is_array()) return "displays: expected a list";
  std::vector<MonitorInfo> monitors;
  std::optional<std::string> primary;
  for (const auto& d : list) {
    if (!d.is_object()) return "displays: expected objects";
    MonitorInfo m;
    if (d.contains("id") && d["id"].is_string())
      m.name = d["id"].get<std::string>();
    else if (d.contains("name") && d["name"].is_string())
      m.name = d["name"].get<std::string>();
    if (d.contains("frame")) m.frame = read_rect(d["frame"]);
    m.workArea = d.contains("workArea") ? read_rect(d["workArea"]) : m.frame;
    m.scaleFactor = d.value("scaleFactor", d.value("scale", 1.0));
    if (d.value("primary", false) && m.name) primary = m.name;
    monitors.push_back(std::move(m));
  }
  shell.set_monitors(std::move(monitors), primary);
  return std::nullopt;
}

}  // namespace

int run_main(Args args) {
  constexpr std::string_view kUsageText =
      "usage: tide-harness run DIR [--events] [--shell] [--answer-first]\n"
      "  --events        print every event sent to the pages\n"
      "  --shell         print every call the host makes on the desktop shell\n"
      "  --answer-first  answer each command as soon as it answers, before its save\n"
      "                  (by default an answer waits for the saves it asked for)\n"
      "  a save that starts failing or works again always prints its event, tide://save-state";
  if (args.empty() || args[0] == "--help") return usage(kUsageText);
  std::string dir(args[0]);
  bool events = false, shellOps = false, answerFirst = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--events")
      events = true;
    else if (args[i] == "--shell")
      shellOps = true;
    else if (args[i] == "--answer-first")
      answerFirst = true;
    else
      return usage("run: unknown option " + std::string(args[i]));
  }

  auto clock = std::make_shared<FakeClock>(SystemClock().now_ms(), 0);
  FakeProbes probes;
  FakeShell shell;
  // The save's state is what the pages are told of a failing save: never swallowed.
  shell.set_event_sink([events](std::string_view name, std::optional<std::string_view> target,
                                std::string_view payload) {
    if (!events && name != kSaveStateEvent) return;
    out_line("{\"event\":" + json(std::string(name)).dump() + ",\"target\":" +
             json(std::string(target.value_or("*"))).dump() + ",\"payload\":" + std::string(payload) + "}");
  });
  if (shellOps) {
    shell.set_op_sink([](const nlohmann::ordered_json& op) { out_line(nlohmann::ordered_json{{"shell", op}}.dump()); });
  }
  TaskPool pool(4, 3);
  std::shared_ptr<Host> host;
  std::unique_ptr<Dispatcher> dispatcher;
  // The data folder holds the saved document throughout: an answer waits for
  // the saves its instruction asked for (the store's writer makes them).
  auto settle = [&] {
    if (host && !answerFirst) (void)host->store().wait_saved();  // a failure was printed as its event
  };
  // The host starts at the first instruction that needs it, so that a
  // leading {"now": …} also dates the start-up.
  auto ensure_host = [&] {
    if (host) return;
    HostSetup setup;
    setup.dataDir = dir;
    setup.shell = &shell;
    setup.clock = clock;
    setup.probes = &probes;
    setup.pool = &pool;
    setup.telemetryEndpoint = telemetry_endpoint_from_env();
    setup.geoEndpoints = geo_endpoints_from_env();
    setup.updater.unsetManifestIsBlank = true;  // no address here means no update server
    host = setup_host(setup);
    CommandEnv env;
    env.host = host;
    env.state = host->updater_ptr();
    env.app = &shell;
    dispatcher = std::make_unique<Dispatcher>(env, pool);
  };

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    json in;
    try {
      in = json::parse(line);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[tide] harness: bad instruction: %s\n", e.what());
      continue;
    }
    if (!in.is_object()) {
      std::fprintf(stderr, "[tide] harness: instruction is not an object\n");
      continue;
    }
    if (in.contains("now") && in["now"].is_number_integer()) {
      clock->set_now(in["now"].get<int64_t>());
    } else if (in.contains("advance") && in["advance"].is_number_integer()) {
      clock->advance(in["advance"].get<int64_t>());
    } else if (in.contains("probe")) {
      if (auto r = probes.apply(in["probe"]); !r) std::fprintf(stderr, "[tide] harness: %s\n", r.error().c_str());
    } else if (in.contains("displays")) {
      if (auto err = set_displays(shell, in["displays"])) std::fprintf(stderr, "[tide] harness: %s\n", err->c_str());
    } else if (in.contains("dialog")) {
      const auto& d = in["dialog"];
      shell.queue_dialog_answer(d.is_string() ? std::optional<std::string>(d.get<std::string>()) : std::nullopt);
    } else if (in.contains("tick")) {
      ensure_host();
      int64_t n = in["tick"].is_number_integer() ? in["tick"].get<int64_t>() : 0;
      int64_t step = in.contains("stepMs") && in["stepMs"].is_number_integer() ? in["stepMs"].get<int64_t>() : 1000;
      for (int64_t i = 0; i < n; ++i) {
        clock->advance(step);
        host_tick(*host);
      }
    } else if (in.contains("cmd")) {
      ensure_host();
      Call call;
      call.name = in["cmd"].is_string() ? in["cmd"].get<std::string>() : "";
      call.payload = in.contains("args") ? in["args"] : json::object();
      // {"page": true}: the answer also shows what a page that sent these
      // arguments receives ("page"), beside the whole snapshot ("reply").
      // Without it a page's held snapshot is ignored: replies stay whole.
      const bool pageView = in.contains("page") && in["page"] == true;
      if (!pageView && call.payload.is_object()) call.payload.erase(std::string(kHeldSnapshotKey));
      std::mutex m;
      std::condition_variable cv;
      std::optional<CommandReply> reply;
      bool handled = dispatcher->invoke(std::move(call), [&](CommandReply r) {
        std::lock_guard lock(m);
        reply = std::move(r);
        cv.notify_all();
      });
      if (!handled) {
        std::string name = in["cmd"].is_string() ? in["cmd"].get<std::string>() : in["cmd"].dump();
        out_line("{\"error\":" + json(unknown_command_text(name)).dump() + "}");
        continue;
      }
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return reply.has_value(); });
      settle();
      if (pageView && reply->ok) {
        // The whole snapshot as the command answers it without a held one.
        std::string whole = !reply->patch                   ? reply->json
                            : !reply->wholeSnapshot.empty() ? reply->wholeSnapshot
                                                            : host_snapshot(*host).json;
        out_line("{\"reply\":" + whole + ",\"page\":" + reply->json + "}");
      } else
        out_line(std::string(reply->ok ? "{\"reply\":" : "{\"error\":") + reply->json + "}");
    } else if (in.contains("start")) {
      // Started without waiting: the answer comes later as {"done": {"tag", "reply"|"error"}}.
      ensure_host();
      Call call;
      call.name = in["start"].is_string() ? in["start"].get<std::string>() : "";
      call.payload = in.contains("args") ? in["args"] : json::object();
      if (call.payload.is_object()) call.payload.erase(std::string(kHeldSnapshotKey));
      const json tag = in.contains("tag") ? in["tag"] : json();
      bool handled = dispatcher->invoke(std::move(call), [tag, answerFirst, store = host->store_ptr()](CommandReply r) {
        if (!answerFirst) (void)store->wait_saved();
        out_line("{\"done\":{\"tag\":" + tag.dump() + (r.ok ? ",\"reply\":" : ",\"error\":") + r.json + "}}");
      });
      if (!handled) {
        std::string name = in["start"].is_string() ? in["start"].get<std::string>() : in["start"].dump();
        out_line("{\"done\":{\"tag\":" + tag.dump() + ",\"error\":" + json(unknown_command_text(name)).dump() + "}}");
      }
    } else if (in.contains("drain")) {
      pool.drain();
    } else {
      std::fprintf(stderr, "[tide] harness: unknown instruction\n");
    }
    settle();
  }
  if (!host) ensure_host();
  host->children().close();  // the end of input ends every agent and npm child
  pool.drain();
  settle();
  return kOk;
}

}  // namespace tide::harness
