#include "core/places/builtin_data.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tide {

std::string builtin_or_override(std::string_view builtin, const char* envVar) {
  const char* path = std::getenv(envVar);
  if (!path) return std::string(builtin);
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return bytes;
}

}  // namespace tide
