// Identification of a chosen file on behalf of the window, all of it before the constructor
// returns, on the window's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/identify.h"

namespace orvane::ui {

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

// On a match the window gets the label, the product and its types; otherwise it is told the file
// is not a log, or why it could not be read, and keeps everything it had.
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

}  // namespace orvane::ui
