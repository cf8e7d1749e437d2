#include "survey/vendors.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace orvane::survey {

namespace {

// The files, each of one registry; a row's own registry column decides its block's size, so a
// row in the wrong file still names the right block.
constexpr const char* kFiles[] = {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"};

// The registries and how many hexadecimal digits their blocks have.
struct Registry {
  std::string_view name;
  size_t digits;
};
constexpr Registry kRegistries[] = {{"MA-L", 6}, {"MA-M", 7}, {"MA-S", 9}, {"IAB", 9}};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name on one line: the registry wraps some over lines and pads others with spaces.
std::string OneLine(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// One field of a CSV text from `at`, as RFC 4180 writes it: a field in double quotes may hold
// commas, line ends and doubled quotes; what follows its closing quote up to the comma is kept
// as it is. Appends the field's text to `out` when it is given, and moves `at` to the comma or
// line end that ends it (or to the end of the text). False when the quotes never close (a file
// cut short).
bool ReadField(std::string_view text, size_t& at, std::string* out) {
  auto keep = [&](size_t from, size_t to) {
    if (out) out->append(text.substr(from, to - from));
  };
  if (at < text.size() && text[at] == '"') {
    for (size_t from = at + 1;;) {
      const size_t quote = text.find('"', from);
      if (quote == std::string_view::npos) return false;
      keep(from, quote);
      if (quote + 1 < text.size() && text[quote + 1] == '"') {
        keep(quote, quote + 1);
        from = quote + 2;
        continue;
      }
      at = quote + 1;
      break;
    }
  }
  const size_t from = at;
  while (at < text.size() && text[at] != ',' && text[at] != '\n') ++at;
  size_t to = at;
  if (to > from && text[to - 1] == '\r') --to;
  keep(from, to);
  return true;
}

// Each record's first kKept fields (fewer when the record has fewer), handed to `each`. The
// fields after those are read past, not kept: the organisations' addresses are most of the
// registry's bytes. A record whose quotes never close ends the text.
constexpr size_t kKept = 3;
template <class Each>
void ForEachRecord(std::string_view text, Each each) {
  std::array<std::string, kKept> fields;
  size_t at = 0;
  while (at < text.size()) {
    size_t n = 0;
    for (;; ++n) {
      if (n < kKept) fields[n].clear();
      if (!ReadField(text, at, n < kKept ? &fields[n] : nullptr)) return;
      if (at >= text.size() || text[at++] == '\n') break;
    }
    each(fields, std::min(n + 1, kKept));
  }
}

}  // namespace

std::string VendorRegistry::Folder() {
  const char* folder = std::getenv(kVendorFolderSetting);
  return folder && *folder ? folder : kDefaultVendorFolder;
}

VendorRegistry VendorRegistry::Read(const std::string& folder, std::span<const MacAddress> only) {
  VendorRegistry registry;
  std::unordered_set<uint64_t> wanted;
  for (const MacAddress& a : only) wanted.insert(a.Key() >> 24);
  for (const char* name : kFiles) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) continue;
    std::string text;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
      text.append(block, static_cast<size_t>(in.gcount()));
    ForEachRecord(text, [&](std::array<std::string, kKept>& fields, size_t count) {
      if (count == kKept) registry.Add(fields[0], fields[1], fields[2], wanted);
    });
  }
  return registry;
}

void VendorRegistry::Add(std::string_view registry, std::string_view assignment,
                         std::string_view organisation,
                         const std::unordered_set<uint64_t>& wanted) {
  size_t digits = 0;
  for (const Registry& r : kRegistries)
    if (r.name == registry) digits = r.digits;
  if (digits == 0 || assignment.size() != digits) return;
  uint64_t prefix = 0;
  for (char c : assignment) {
    const int v = HexValue(c);
    if (v < 0) return;
    prefix = prefix << 4 | static_cast<uint64_t>(v);
  }
  if (!wanted.empty() && !wanted.contains(prefix >> (4 * digits - 24))) return;
  std::string name = OneLine(organisation);
  if (name.empty()) return;
  for (size_t k = 0; k < kBits.size(); ++k) {
    if (static_cast<size_t>(kBits[k]) == 4 * digits) {
      // The first row of a block wins: the registry lists each block once.
      blocks_[k].emplace(prefix, std::move(name));
      return;
    }
  }
}

std::string_view VendorRegistry::Name(const MacAddress& address) const {
  if (address.LocallyAdministered()) return kLocallyAdministered;
  const uint64_t key = address.Key();
  for (size_t k = 0; k < kBits.size(); ++k) {
    const auto it = blocks_[k].find(key >> (48 - kBits[k]));
    if (it != blocks_[k].end()) return it->second;
  }
  return {};
}

size_t VendorRegistry::size() const {
  size_t n = 0;
  for (const auto& blocks : blocks_) n += blocks.size();
  return n;
}

}  // namespace orvane::survey
