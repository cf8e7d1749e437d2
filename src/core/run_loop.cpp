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
  if (gps.Generation() == generation_) return;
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

RecordLoop::Result RecordLoop::Run(Hooks& hooks) {
  Result r;
  const int64_t size = product_.InputSize();
  r.total = size;
  while (r.done <= r.total) {
    if (hooks.StopRequested()) {
      r.stopped = true;
      break;
    }
    const int32_t n = product_.ReadRecord();
    r.done += n;
    if (n <= 0) break;
    const int32_t kind = product_.ParseRecord();
    // Every record may have brought a GPS message, whether or not it writes a line.
    SeeGps();
    if (kind == kDataLine) {
      if (product_.LineDue(selection_)) {
        if (!hooks.Line(product_, where_)) {
          r.failed = true;
          break;
        }
        if (where_.valid) ++r.positioned;
      }
    } else if (kind == kExtent) {
      const int32_t e = product_.DataExtent();
      if (e > 0) r.total = e;
    }
    hooks.Progress(r.done, r.total);
  }
  return r;
}

}  // namespace orvane
