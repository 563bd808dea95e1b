// tide-harness: drives the real code from the command line (see the
// harness contract). Dispatches to one group of subcommands.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include "harness.h"

namespace tide::harness {

void print_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage(std::string_view message) {
  std::fprintf(stderr, "[tide] harness: %.*s\n", static_cast<int>(message.size()), message.data());
  return kUsage;
}

int fail(std::string_view message) {
  print_line(message);
  return kFailed;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = std::move(ss).str();
  return true;
}

}  // namespace tide::harness

int main(int argc, char** argv) {
  using namespace tide::harness;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  constexpr std::string_view kUsageText =
      "usage: tide-harness GROUP ...\n"
      "  doc default|read|load|save|history ...\n"
      "  settings validate FILE\n"
      "  backup validate|export|preview ...\n"
      "  run DIR [--events] [--shell] [--answer-first]\n"
      "  travel city-table|cities|city-name|landmarks|poi-scan|osm-places|candidate-list|same-place|reverse|overpass";
  if (args.empty()) return usage("usage: tide-harness doc|settings|backup|run|travel ...");
  const std::string_view group = args.front();
  // Asked for, the usage is the answer: on standard output, and no error.
  if (group == "--help" || group == "-h") {
    print_line(kUsageText);
    return kOk;
  }
  const Args rest(args.data() + 1, args.size() - 1);
  try {
    if (group == "doc") return doc_main(rest);
    if (group == "settings") return settings_main(rest);
    if (group == "backup") return backup_main(rest);
    if (group == "run") return run_main(rest);
    if (group == "travel") return travel_main(rest);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[tide] harness: %s\n", e.what());
    return kUsage;
  }
  return usage("unknown group: " + std::string(group));
}
