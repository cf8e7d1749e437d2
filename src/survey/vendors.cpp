#include "survey/vendors.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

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

// The records of a CSV text, as RFC 4180 writes them: fields joined by commas, a field in double
// quotes may hold commas, line ends and doubled quotes. A record whose quotes never close (a file
// cut short) is not returned. `each` hears every record's fields.
template <class Each>
void ForEachRecord(std::string_view text, Each each) {
  std::vector<std::string> fields;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    fields.clear();
    field.clear();
    while (i < text.size()) {
      const char c = text[i++];
      if (c == '"' && field.empty()) {
        // A quoted field, up to its closing quote; what follows it up to the comma is kept.
        bool closed = false;
        while (i < text.size()) {
          const char q = text[i++];
          if (q != '"') {
            field.push_back(q);
          } else if (i < text.size() && text[i] == '"') {
            field.push_back('"');
            ++i;
          } else {
            closed = true;
            break;
          }
        }
        if (!closed) return;
      } else if (c == ',') {
        fields.push_back(std::move(field));
        field.clear();
      } else if (c == '\n') {
        break;
      } else if (c != '\r') {
        field.push_back(c);
      }
    }
    fields.push_back(std::move(field));
    each(fields);
  }
}

}  // namespace

std::string VendorRegistry::Folder() {
  const char* folder = std::getenv(kVendorFolderSetting);
  return folder && *folder ? folder : kDefaultVendorFolder;
}

VendorRegistry VendorRegistry::Read(const std::string& folder) {
  VendorRegistry registry;
  for (const char* name : kFiles) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) continue;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ForEachRecord(text, [&](std::vector<std::string>& fields) {
      if (fields.size() >= 3) registry.Add(fields[0], fields[1], OneLine(fields[2]));
    });
  }
  return registry;
}

void VendorRegistry::Add(std::string_view registry, std::string_view assignment, std::string name) {
  if (name.empty()) return;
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
