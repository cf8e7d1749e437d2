#include "core/identify.h"

#include <array>
#include <cstring>

#include "core/file.h"

namespace orvane {

bool ProbeMatches(const ReaderRow& row, const uint8_t* head) {
  if (row.offset + row.identifier.size() > kProbeBytes) return false;
  // Compared as zero-terminated texts of at most the identifier's length: identifiers hold no
  // zero byte, so a zero byte in the file never matches.
  return std::memcmp(head + row.offset, row.identifier.data(), row.identifier.size()) == 0;
}

std::optional<Identified> Identify(const std::string& path, std::span<const ReaderRow> table,
                                   std::string* reason) {
  InputFile file;
  file.SetBufferSize(kProbeBytes);
  if (!file.Open(path)) {
    if (reason) *reason = file.Error();
    return std::nullopt;
  }
  // One read of the head serves every probe; the buffer starts zeroed so a short file's missing
  // bytes compare as zero.
  std::array<uint8_t, kProbeBytes> head{};
  file.Read(head.data(), head.size());
  // A head that could not be read is a failing file, not a file of some other kind.
  if (!file.ReadError().empty()) {
    if (reason) *reason = file.ReadError();
    return std::nullopt;
  }
  file.Close();
  for (const ReaderRow& row : table) {
    if (!ProbeMatches(row, head.data())) continue;
    if (row.make == nullptr) break;  // recognised, but its reader is not available
    Identified found{std::string(row.label), row.make(path)};
    if (!found.product) break;
    found.product->SetFactory(row.make);
    return found;
  }
  if (reason) reason->clear();
  return std::nullopt;
}

DataLoad::DataLoad(std::string fileName, LoadTarget& window, const IdentifyFunction& identify)
    : fileName_(std::move(fileName)), window_(window) {
  if (Identify(identify))
    window_.ListTypes(*product);
  else if (!reason_.empty())
    window_.ShowUnreadable(fileName_, reason_);
  else
    window_.ShowNotFound();
}

bool DataLoad::Identify(const IdentifyFunction& identify) {
  std::optional<Identified> found = identify(fileName_, &reason_);
  if (!found || !found->product) return false;
  window_.SetProductLabel(found->label);
  product = std::move(found->product);
  window_.SetProduct(product);
  return true;
}

}  // namespace orvane
