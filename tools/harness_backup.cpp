// Backup subcommands: backup validate|export|preview.
#include <cerrno>

#include "harness.h"
#include "store/backup_import.h"
#include "store/load.h"

namespace tide::harness {

namespace {

// The document in DIR/tide-well.json as the load path reads it, its meters
// file folded in (without moving anything aside); the default document when
// there is none.
std::expected<StoreData, std::string> document_in(const std::string& dir) {
  auto doc = read_stored_document(data_file_in(dir));
  if (doc) return std::move(doc->data);
  if (doc.error().err == ENOENT) return default_store_data(now_ms());
  return std::unexpected(std::move(doc.error().reason));
}

int validate(Args args) {
  if (args.size() != 1) return usage("backup validate FILE");
  std::string bytes;
  if (!read_file(std::string(args[0]), bytes)) return usage("cannot read " + std::string(args[0]));
  auto payload = validate_backup(bytes);
  print_line(payload ? "[]" : write_compact(payload.error()));
  return kOk;
}

int export_backup(Args args) {
  if (args.size() != 2) return usage("backup export DIR OUT");
  auto doc = document_in(std::string(args[0]));
  if (!doc) return fail(doc.error());
  Store store(data_file_in(std::string(args[0])), std::move(*doc));
  FakeFileDialog dialog;
  dialog.push(FileDialogAnswer::chosen(std::string(args[1])));
  auto reply = export_data_run(store, dialog, now_ms());
  if (!reply) return fail(reply.error());
  print_line(write_compact(*reply));
  return kOk;
}

int preview(Args args) {
  if (args.size() != 2) return usage("backup preview DIR FILE");
  auto doc = document_in(std::string(args[0]));
  if (!doc) return fail(doc.error());
  Store store(data_file_in(std::string(args[0])), std::move(*doc));
  PendingImport pending;
  FakeFileDialog dialog;
  dialog.push(FileDialogAnswer::chosen(std::string(args[1])));
  auto reply = import_preview_run(store, pending, dialog);
  if (!reply) return fail(write_compact(reply.error()));
  print_line(write_compact(*reply));
  return kOk;
}

}  // namespace

int backup_main(Args args) {
  if (args.empty()) return usage("backup validate|export|preview ...");
  const std::string_view sub = args[0];
  const Args rest = args.subspan(1);
  if (sub == "validate") return validate(rest);
  if (sub == "export") return export_backup(rest);
  if (sub == "preview") return preview(rest);
  return usage("unknown backup subcommand: " + std::string(sub));
}

}  // namespace tide::harness
