// The import preview of arbitrary bytes against a document that already holds
// care events, so the comparison of events runs too.
#include <cstdint>
#include <string_view>

#include "store/backup_import.h"
#include "store/store.h"

namespace {

tide::StoreData lived_in_document() {
  tide::StoreData doc = tide::default_store_data(1'700'000'000'000);
  for (int i = 0; i < 3; ++i) {
    tide::CareEvent e;
    e.id = "evt_" + std::to_string(i);
    e.types = {i == 0 ? tide::CareType::water : tide::CareType::eyes};
    e.source = tide::EventSource::user;
    e.confirmedByUser = true;
    e.startTime = 1'699'999'000'000 + i * 60'000;
    e.endTime = e.startTime;
    e.createdAt = e.startTime;
    if (i == 0) e.amountMl = 250;
    doc.events.push_back(e);
  }
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tide::Store store("/nonexistent/tide-well.json", lived_in_document());
  tide::PendingImport pending;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tide::backup_import_preview(store, pending, bytes);
  return 0;
}
