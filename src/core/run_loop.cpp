#include "core/run_loop.h"

namespace orvane {

RecordLoop::RecordLoop(Product& product, const Selection& selection, Observer* observer)
    : product_(product),
      selection_(selection),
      observer_(observer),
      generation_(product.Gps().Generation()) {
  product_.SetObserver(observer_);
}

RecordLoop::~RecordLoop() {
  product_.SetObserver(nullptr);
}

// The latest position with a fix. Every GPS message is looked at as it is read, not only the
// one current when a line goes out: a fix followed by a message without one (the receiver lost
// the sky for a moment) is still the position of the next line.
void RecordLoop::SeeGps() {
  const TGPS& gps = product_.Gps();
  generation_ = gps.Generation();
  if (!gps.HasPositionFix()) return;
  where_.valid = true;
  where_.longitude = gps.position2.longitude.decimalDegrees;
  where_.latitude = gps.position2.latitude.decimalDegrees;
  where_.hasAltitude = (gps.message[129] >> 5) == 7;  // a 3D fix
  where_.altitude = gps.position2.height1 / 100.0;    // centimetres
  if (observer_) {
    observer_->Fix({.where = where_,
                    .time = {ObservedTime::Source::kGps, gps.year, gps.month, gps.day, gps.hour,
                             gps.minute, gps.second},
                    .dilution = gps.dop});
  }
}

}  // namespace orvane
