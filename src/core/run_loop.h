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

  Result Run(Hooks& hooks);

 private:
  void SeeGps();

  Product& product_;
  const Selection& selection_;
  Observer* observer_;
  uint64_t generation_;
  Position where_;
};

}  // namespace orvane
