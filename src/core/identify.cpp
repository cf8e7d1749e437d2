#include "core/identify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/file.h"

namespace orvane {

bool ProbeMatches(const IdentifierRow& row, const uint8_t* head) {
  if (row.offset + row.identifier.size() > kProbeBytes) return false;
  // Compared as zero-terminated texts of at most the identifier's length: identifiers hold no
  // zero byte, so a zero byte in the file never matches.
  return std::memcmp(head + row.offset, row.identifier.data(), row.identifier.size()) == 0;
}

std::optional<Identified> Identify(const std::string& path,
                                   std::span<const LogFormat* const> formats, std::string* reason) {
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

  struct Probe {
    const IdentifierRow* row;
    const LogFormat* format;
  };
  std::vector<Probe> probes;
  for (const LogFormat* f : formats)
    for (const IdentifierRow& row : f->rows) probes.push_back({&row, f});
  std::stable_sort(probes.begin(), probes.end(),
                   [](const Probe& a, const Probe& b) { return a.row->rank < b.row->rank; });
  for (const Probe& p : probes) {
    if (!ProbeMatches(*p.row, head.data())) continue;
    Identified found{std::string(p.row->label), p.format, p.format->make(path)};
    if (!found.product) break;
    found.product->SetFactory(p.format->make);
    return found;
  }
  if (reason) reason->clear();
  return std::nullopt;
}

}  // namespace orvane
