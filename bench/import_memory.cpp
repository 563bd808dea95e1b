// Time and peak memory of an import preview, one file per process so the
// peak (VmHWM from /proc) belongs to that file alone.
//   import_memory write zeros|arrays|objects|real <MiB> <path>
//   import_memory preview <path>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "store/backup_import.h"
#include "synthetic_document.h"

namespace {

using namespace tide;

long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// A top-level array of `unit` repeated until the file reaches `bytes`.
void write_shape(std::ofstream& out, std::string_view unit, std::size_t bytes) {
  std::string chunk;
  for (int i = 0; i < 4096; ++i) chunk.append(unit).push_back(',');
  out << '[';
  std::size_t written = 1;
  while (written + chunk.size() < bytes) {
    out << chunk;
    written += chunk.size();
  }
  out << unit << ']';
}

// A backup of the synthetic document grown until its text reaches `bytes`.
void write_real(std::ofstream& out, std::size_t bytes) {
  const std::size_t per_event = backup_payload_write(build_backup_payload(bench::synthetic_document(1000), 1)).size() / 1000;
  const int events = static_cast<int>(bytes / per_event);
  out << backup_payload_write(build_backup_payload(bench::synthetic_document(events), 1));
}

int write_file(std::string_view shape, std::size_t mib, const char* path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::size_t bytes = mib << 20;
  if (shape == "zeros") write_shape(out, "0", bytes);
  else if (shape == "arrays") write_shape(out, "[]", bytes);
  else if (shape == "objects") write_shape(out, "{}", bytes);
  else if (shape == "real") write_real(out, bytes);
  else return 2;
  return out.good() ? 0 : 1;
}

int preview(const char* path) {
  const long before = peak_kib();
  Store store("/nonexistent/tide-well.json", bench::synthetic_document(100));
  PendingImport pending;
  FakeFileDialog dialog;
  dialog.push(FileDialogAnswer::chosen(path));
  const auto t0 = std::chrono::steady_clock::now();
  const std::clock_t c0 = std::clock();
  auto result = import_preview_run(store, pending, dialog);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  std::printf("%s: %.2f s (%.2f s of processor time), peak %ld MiB (%ld MiB before), %s\n", path, seconds, cpu,
              peak_kib() / 1024, before / 1024,
              result ? ("preview of " + std::to_string(result->eventCount) + " events").c_str()
                     : result.error().front().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 5) return write_file(argv[2], std::strtoul(argv[3], nullptr, 10), argv[4]);
  if (mode == "preview" && argc == 3) return preview(argv[2]);
  std::fprintf(stderr, "usage: import_memory write zeros|arrays|objects|real <MiB> <path> | preview <path>\n");
  return 2;
}
