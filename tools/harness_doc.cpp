// Document and settings subcommands: doc default|read|load|save|history,
// settings validate.
#include <charconv>
#include <cstdio>

#include "harness.h"
#include "store/load.h"
#include "synthetic_document.h"
#include "store/store.h"

namespace tide::harness {

namespace {

bool parse_ms(std::string_view text, std::int64_t& out) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc{} && res.ptr == text.data() + text.size();
}

// FILE by the value reader: strict parse, then the record's value reader.
template <class T>
std::expected<T, std::string> read_file_value(const std::string& path, bool& unreadable) {
  std::string bytes;
  unreadable = !read_file(path, bytes);
  if (unreadable) return std::unexpected("cannot read " + path);
  auto parsed = parse_json_text(bytes);
  if (!parsed) return std::unexpected(parsed.error().message);
  auto rec = read_value<T>(*parsed);
  if (!rec) return std::unexpected(rec.error().message);
  return std::move(*rec);
}

int doc_default(Args args) {
  if (args.size() != 2 || args[0] != "--time") return usage("doc default --time MS");
  std::int64_t t = 0;
  if (!parse_ms(args[1], t)) return usage("doc default: --time needs epoch milliseconds");
  print_line(write_pretty(default_store_data(t)));
  return kOk;
}

int doc_read(Args args) {
  if (args.size() != 2 || (args[0] != "--value" && args[0] != "--text")) return usage("doc read --value|--text FILE");
  const std::string path(args[1]);
  if (args[0] == "--value") {
    bool unreadable = false;
    auto data = read_file_value<StoreData>(path, unreadable);
    if (unreadable) return usage(data.error());
    if (!data) return fail(data.error());
    print_line(write_pretty(*data));
    return kOk;
  }
  std::string bytes;
  if (!read_file(path, bytes)) return usage("cannot read " + path);
  auto data = read_text<StoreData>(bytes);
  if (!data) return fail(data.error().message);
  print_line(write_pretty(*data));
  return kOk;
}

int doc_load(Args args) {
  if (args.empty() || (args.size() != 1 && args.size() != 3)) return usage("doc load DIR [--now MS]");
  std::int64_t now = now_ms();
  if (args.size() == 3) {
    if (args[1] != "--now" || !parse_ms(args[2], now)) return usage("doc load DIR [--now MS]");
  }
  const auto file = data_file_in(std::string(args[0]));
  LoadOutcome out = load_store_data(file, now);
  if (!out.reason.empty()) std::fprintf(stderr, "[tide] data file refused: %s\n", out.reason.c_str());
  if (out.quarantineFailed) std::fprintf(stderr, "[tide] the unreadable data file could not be moved aside\n");
  print_line(write_pretty(out.data));
  return kOk;
}

int doc_save(Args args) {
  if (args.size() != 2) return usage("doc save DIR FILE");
  bool unreadable = false;
  auto data = read_file_value<StoreData>(std::string(args[1]), unreadable);
  if (unreadable) return usage(data.error());
  if (!data) return fail(data.error());
  Store store(data_file_in(std::string(args[0])), StoreData{});
  auto doc = store.lock();
  *doc = std::move(*data);
  if (auto saved = store_save(store, *doc); !saved) return fail(saved.error());
  return kOk;
}

// The long history the benchmarks use, as a data file: care events spread
// over the years before --time, with goals, notes, trips and receipts in
// proportion.
int doc_history(Args args) {
  constexpr std::string_view kUsage = "doc history --events N --years Y --time MS";
  if (args.size() != 6 || args[0] != "--events" || args[2] != "--years" || args[4] != "--time") return usage(kUsage);
  std::int64_t events = 0;
  std::int64_t years = 0;
  std::int64_t t = 0;
  if (!parse_ms(args[1], events) || !parse_ms(args[3], years) || !parse_ms(args[5], t) || events < 0 ||
      events > 10'000'000 || years < 1 || years > 100)
    return usage(kUsage);
  print_line(write_pretty(bench::history_document(static_cast<int>(events), static_cast<int>(years), t)));
  return kOk;
}

}  // namespace

int doc_main(Args args) {
  if (args.empty()) return usage("doc default|read|load|save|history ...");
  const std::string_view sub = args[0];
  const Args rest = args.subspan(1);
  if (sub == "default") return doc_default(rest);
  if (sub == "read") return doc_read(rest);
  if (sub == "load") return doc_load(rest);
  if (sub == "save") return doc_save(rest);
  if (sub == "history") return doc_history(rest);
  return usage("unknown doc subcommand: " + std::string(sub));
}

int settings_main(Args args) {
  if (args.size() != 2 || args[0] != "validate") return usage("settings validate FILE");
  bool unreadable = false;
  auto settings = read_file_value<Settings>(std::string(args[1]), unreadable);
  if (unreadable) return usage(settings.error());
  if (!settings) return fail(settings.error());
  print_line(write_compact(validate_settings(*settings)));
  return kOk;
}

}  // namespace tide::harness
