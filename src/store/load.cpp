#include "store/load.h"

#include "store/file_io.h"

#include <sys/stat.h>

#include <cstring>

namespace tide {

namespace {

bool exists_any(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Copies a regular file to a new 0600 file that must not exist yet.
bool copy_aside(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto bytes = read_file_bytes(from);
  return bytes && write_new_file_synced(to, *bytes).has_value();
}

}  // namespace

std::expected<StoreData, ReadError> value_read_store_data_file(nlohmann::json value) {
  if (!value.is_object()) return std::unexpected(ReadError{"the data file is not an object"});
  auto& obj = value.get_ref<nlohmann::json::object_t&>();
  const auto it = obj.find("schema");
  if (it == obj.end()) return std::unexpected(ReadError{"the data file has no schema"});
  if (!it->second.is_number_unsigned() || it->second.get<std::uint64_t>() < 1 || it->second.get<std::uint64_t>() > 3) {
    return std::unexpected(ReadError{"unsupported schema " + it->second.dump()});
  }
  it->second = 3;
  return read_value<StoreData>(value);
}

LoadOutcome load_store_data(const std::filesystem::path& file, std::int64_t now) {
  LoadOutcome out;
  auto bytes = read_file_bytes(file);
  if (!bytes && bytes.error() == ENOENT) {
    out.data = default_store_data(now);
    return out;
  }
  if (bytes) {
    auto parsed = parse_json_text(*bytes);
    if (parsed) {
      auto data = value_read_store_data_file(std::move(*parsed));
      if (data) {
        out.data = std::move(*data);
        out.loaded = true;
        return out;
      }
      out.reason = data.error().message;
    } else {
      out.reason = parsed.error().message;
    }
  } else {
    out.reason = std::strerror(bytes.error());
  }

  // Move the unreadable file aside under a name no earlier quarantine holds.
  std::filesystem::path target;
  for (std::int64_t ms = now;; ++ms) {
    target = file;
    target.replace_extension("corrupt-" + std::to_string(ms));
    if (!exists_any(target)) break;
  }
  if (::rename(file.c_str(), target.c_str()) == 0) {
    ::chmod(target.c_str(), 0600);
    out.quarantined = target;
  } else if (copy_aside(file, target)) {
    out.quarantined = target;
  } else {
    out.quarantineFailed = true;
  }
  out.data = default_store_data(now);
  return out;
}

}  // namespace tide
