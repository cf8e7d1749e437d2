/*
 * Keeps the fixed table of log formats and answers every lookup from it: by key, by the function
 * that made a reader, or by identifying a file. The table is checked at compile time, so a
 * duplicate key or rank stops the build. Lookups walk it in order and return pointers to constant
 * descriptors, which callers must not free.
 */
#include "readers/registry.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "readers/pernix/format.h"
#include "readers/quastrel/format.h"
#include "readers/tovrel/format.h"
#include "readers/vt3/format.h"
#include "readers/vta/format.h"

namespace orvane {

namespace {

// The file chooser's order: the third-generation unit's logs first, its extension the default.
constexpr const LogFormat* kFormats[] = {
    &kVT3Format, &kVTAFormat, &kQuastrelFormat, &kTovrelFormat, &kPernixFormat,
};

// Compared by position, not by address: some compilers cannot compare the addresses of two
// tables at compile time when the sanitizers instrument them.
constexpr bool KeysAndRanksUnique() {
  // Rows are compared within a format as well as across formats; a row is skipped only against
  // itself. Ranks 3, 4 and 7 of one format are thus checked against each other and against 8 of
  // another.
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    for (size_t j = 0; j < std::size(kFormats); ++j) {
      if (i != j && kFormats[i]->key == kFormats[j]->key) return false;
      for (size_t a = 0; a < kFormats[i]->rows.size(); ++a)
        for (size_t b = 0; b < kFormats[j]->rows.size(); ++b)
          if ((i != j || a != b) && kFormats[i]->rows[a].rank == kFormats[j]->rows[b].rank)
            return false;
    }
  }
  return true;
}
static_assert(KeysAndRanksUnique(), "two formats share a key, or two rows a rank");
static_assert(std::all_of(std::begin(kFormats), std::end(kFormats),
                          [](const LogFormat* f) { return ValidFormat(*f); }),
              "a format descriptor is incomplete or its type table breaks the limits");

}  // namespace

std::span<const LogFormat* const> Formats() {
  return kFormats;
}

const LogFormat* FindFormat(std::string_view key) {
  for (const LogFormat* f : kFormats)
    if (f->key == key) return f;
  return nullptr;
}

// The creating function serves as the format's identity, so two formats sharing one would both
// resolve to the earlier entry.
const LogFormat* FormatOf(const Product& product) {
  for (const LogFormat* f : kFormats)
    if (product.Factory() == f->make) return f;
  return nullptr;
}

std::string NoFramesReason(const Product& product) {
  // A product that matches no format is treated like one without frames and gets the sentence.
  const LogFormat* format = FormatOf(product);
  if (format && format->frames) return {};
  std::vector<std::string> with;
  for (const LogFormat* f : kFormats)
    if (f->frames) with.push_back(std::string(f->key) + " (" + std::string(f->description) + ")");
  std::string names;
  // The first name takes no separator, even when it is also the last. Two names give "a and b",
  // three give "a, b and c".
  for (size_t i = 0; i < with.size(); ++i)
    names += (i == 0 ? "" : i + 1 == with.size() ? " and " : ", ") + with[i];
  return "the log holds no captured 802.11 frames: only " + names + " logs do";
}

std::optional<Identified> IdentifyLog(const std::string& path, std::string* reason) {
  return Identify(path, Formats(), reason);
}

}  // namespace orvane
