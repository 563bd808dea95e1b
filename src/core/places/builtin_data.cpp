#include "core/places/builtin_data.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tide {

OverrideFile read_override(const char* envVar) {
  OverrideFile out;
  const char* path = std::getenv(envVar);
  if (!path) return out;
  out.set = true;
  // Plain stdio: a read error (a folder where the file should be) is a
  // value here, where a stream would throw.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), &std::fclose);
  if (!f) return out;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.bytes.append(buf, n);
  if (std::ferror(f.get())) {
    out.bytes.clear();
    return out;
  }
  out.read = true;
  return out;
}

std::string builtin_or_override(std::string_view builtin, const char* envVar) {
  OverrideFile file = read_override(envVar);
  if (file.read) return std::move(file.bytes);
  if (file.set)
    std::fprintf(stderr, "[tide] %s: cannot read %.300s, the built-in table stays in use\n", envVar,
                 std::getenv(envVar));
  return std::string(builtin);
}

}  // namespace tide
