#include "store/load.h"

#include "store/file_io.h"
#include "store/json_text.h"
#include "store/meters_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tide {

namespace {

bool exists_any(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Copies a regular file to a fresh 0600 file under a name found free.
bool copy_aside(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto bytes = read_file_bytes(from);
  return bytes && write_fresh_file(to, *bytes, Durability::synced, FolderAtName::refuse).has_value();
}

// Whether the text is an object whose first key is "schema" holding an
// integer 1..3, as every save writes it.
bool schema_leads(std::string_view text) {
  json_detail::TextReader r(text);
  if (r.ws() != '{') return false;
  r.eat();
  bool first = true;
  bool has = false;
  std::string key;
  if (!r.next_key(first, key, has) || !has || key != "schema" || !r.object_colon()) return false;
  const int c = r.ws();
  if (c < '0' || c > '9') return false;
  json_detail::Number n;
  return r.number(n) && n.kind == json_detail::Number::Kind::pos_int && n.u >= 1 && n.u <= 3;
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

std::expected<StoreData, ReadError> read_store_data_file(std::string_view text) {
  // A file as the save writes it is read straight from its text: a parsed
  // value of the whole document would take several times the file's size.
  // Where the text reader accepts such a file, the value reader would accept
  // it with the same result; the reverse is not so (a repeated key keeps its
  // last value there), so every other file goes the value reader's way and
  // gets its verdict and reason.
  if (schema_leads(text)) {
    auto data = read_text<StoreData>(text);
    if (data) {
      data->schema = 3;
      return data;
    }
  }
  auto parsed = parse_json_text(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return value_read_store_data_file(std::move(*parsed));
}

std::expected<StoredDocument, DocumentRefusal> read_stored_document(const std::filesystem::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) {
    const int err = bytes.error();
    return std::unexpected(DocumentRefusal{err, err == EINVAL ? "not a regular file" : std::strerror(err)});
  }
  auto data = read_store_data_file(*bytes);
  if (!data) return std::unexpected(DocumentRefusal{0, std::move(data.error().message)});
  StoredDocument doc{std::move(*data), document_fingerprint(*bytes)};
  (void)fold_meters_file(file, doc.fingerprint, doc.data);
  return doc;
}

LoadOutcome load_store_data(const std::filesystem::path& file, std::int64_t now) {
  LoadOutcome out;
  auto doc = read_stored_document(file);
  if (doc) {
    out.data = std::move(doc->data);
    out.loaded = true;
    out.fingerprint = std::move(doc->fingerprint);
    return out;
  }
  if (doc.error().err == ENOENT) {
    out.data = default_store_data(now);
    return out;
  }
  out.reason = std::move(doc.error().reason);

  // Move the unreadable file aside under a name no earlier quarantine holds.
  std::filesystem::path target;
  for (std::int64_t ms = now;; ++ms) {
    target = file;
    target.replace_extension("corrupt-" + std::to_string(ms));
    if (!exists_any(target)) break;
  }
  // Whatever stands there is moved as it is, never opened: a FIFO or a link
  // to a device included; a link keeps its mode, which would be set on
  // what it points at.
  if (::rename(file.c_str(), target.c_str()) == 0) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) ::chmod(target.c_str(), 0600);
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
