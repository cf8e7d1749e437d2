// The one loop that drives a reader over its log, record by record. The conversion run, the
// window's preview, the fuzz targets and the tests all go through it, so what is checked is
// what users run.
//
// The loop reads and folds each record, keeps the latest GPS position, tells a listener of the
// fixes, and decides from the caller's selection whether the record's line is due; the caller
// writes the line in whichever form it wants.
#pragma once

#include <cstdint>

#include "core/observations.h"
#include "core/product.h"
#include "core/selection.h"

namespace orvane {

class RecordLoop {
 public:
  // What the loop asks of its caller.
  class Hooks {
   public:
    virtual ~Hooks() = default;
    // Asked before every record; true ends the loop as stopped.
    virtual bool StopRequested() { return false; }
    // The record's line is due: write it from the reader's state. False ends the loop as
    // failed.
    virtual bool Line(Product& product, const Position& where) = 0;
    // After every record: bytes of the input consumed so far, and the bytes the data holds
    // (the file's size, or the extent its header announced).
    virtual void Progress(int64_t /*done*/, int64_t /*total*/) {}
  };

  struct Result {
    int64_t done = 0;   // bytes consumed
    int64_t total = 0;  // bytes the data holds
    bool stopped = false;
    bool failed = false;     // a Line hook refused
    int64_t positioned = 0;  // lines due with a position
  };

  // The product must be open. `observer` hears fixes and whatever the reader reports; null:
  // nobody listens.
  RecordLoop(Product& product, const Selection& selection, Observer* observer = nullptr);
  ~RecordLoop();
  RecordLoop(const RecordLoop&) = delete;
  RecordLoop& operator=(const RecordLoop&) = delete;

  // Runs to the end of the data, a stop or a refused line. Any hooks type does; a final one
  // has its calls inlined, which the text path, called for every record, notices.
  template <class H>
  Result Run(H& hooks);

 private:
  void SeeGps();

  Product& product_;
  const Selection& selection_;
  Observer* observer_;
  uint64_t generation_;
  Position where_;
};

template <class H>
RecordLoop::Result RecordLoop::Run(H& hooks) {
  Result r;
  r.total = product_.InputSize();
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
    if (product_.Gps().Generation() != generation_) SeeGps();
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
