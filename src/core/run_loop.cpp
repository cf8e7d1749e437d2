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

// The position lines and observations carry: that of the latest GPS message while it reports a
// fix, and none from a message without one until the next fix. A receiver that loses the sky
// repeats its last position (or zeros) with "Acquiring Satellites"; holding the last fix would
// place everything heard during the loss where the loss began. A record whose message was cut
// short decodes nothing and changes nothing.
void RecordLoop::SeeGps() {
  const TGPS& gps = product_.Gps();
  generation_ = gps.Generation();
  const bool fix = gps.HasPositionFix();
  if (!fix && !where_.valid) return;  // still no position: nobody needs telling again
  where_ = {};
  if (fix) {
    where_.valid = true;
    where_.longitude = gps.position2.longitude.decimalDegrees;
    where_.latitude = gps.position2.latitude.decimalDegrees;
    where_.hasAltitude = gps.Mode() == TGPS::FixMode::kFix3D;
    where_.altitude = gps.position2.height1 / 100.0;  // centimetres
  }
  if (observer_) {
    observer_->Fix({.where = where_, .time = product_.GpsTime(), .dilution = gps.dop});
  }
}

}  // namespace orvane
