// The backup validation on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "store/backup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto payload = tide::validate_backup(bytes);
  if (payload) (void)tide::backup_payload_write(*payload);
  return 0;
}
