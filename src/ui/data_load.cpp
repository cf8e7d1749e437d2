/*
 * Identifies a file in the constructor and reports the outcome to the window: label, product and
 * then types on a match, otherwise a single notice.
 */
#include "ui/data_load.h"

namespace orvane::ui {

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
  // reason_ left empty here means "not a log" to the constructor.
  std::optional<Identified> found = identify(fileName_, &reason_);
  if (!found || !found->product) return false;
  window_.SetProductLabel(found->label);
  product = std::move(found->product);
  window_.SetProduct(product);
  return true;
}

}  // namespace orvane::ui
