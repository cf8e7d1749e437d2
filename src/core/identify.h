// Which receiver wrote a log: each family puts an identifier text at its own fixed offset near
// the start of the file, and the first row of the table that matches decides.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/product.h"

namespace orvane {

struct ReaderRow {
  size_t offset;                // first file byte compared
  std::string_view identifier;  // compared over its length
  std::string_view label;       // shown to the user
  ProductFactory make;          // null while the reader is not built: the row never matches
};

struct Identified {
  std::string label;
  std::unique_ptr<Product> product;
};

// No probe reads past byte 21 of the file.
inline constexpr size_t kProbeBytes = 22;

// Probes the rows in order. Bytes the file cannot supply read as zero, and a zero byte never
// matches an identifier character. Returns nothing for a file that cannot be opened or that no
// built reader claims; `reason` then says which (the system's text, or empty when no row matched).
std::optional<Identified> Identify(const std::string& path, std::span<const ReaderRow> table,
                                   std::string* reason = nullptr);

// True when the row's identifier stands at its offset in `head` (kProbeBytes bytes).
bool ProbeMatches(const ReaderRow& row, const uint8_t* head);

using IdentifyFunction =
    std::function<std::optional<Identified>(const std::string& path, std::string* reason)>;

// What identification asks of the window that started it.
class LoadTarget {
 public:
  virtual ~LoadTarget() = default;
  virtual void SetProductLabel(const std::string& label) = 0;
  virtual void SetProduct(std::shared_ptr<Product> product) = 0;
  // Refills the Available list so that row i is type i of the product.
  virtual void ListTypes(const Product& product) = 0;
  virtual void ShowNotFound() = 0;
  // The file could not be opened or read (missing, no permission, a failing card): that is the
  // file's problem, not a sign it is no log, and the user is told the system's reason.
  virtual void ShowUnreadable(const std::string& path, const std::string& reason) = 0;
};

// One identification of a chosen file, all of it before the constructor returns, on the
// calling thread: on a match the window gets the label, the product and its types; otherwise it
// is told the file is not a log, or why it could not be read, and keeps everything it had.
class DataLoad {
 public:
  DataLoad(std::string fileName, LoadTarget& window, const IdentifyFunction& identify);

  std::shared_ptr<Product> product;

 private:
  bool Identify(const IdentifyFunction& identify);

  std::string fileName_;
  std::string reason_;
  LoadTarget& window_;
};

}  // namespace orvane
