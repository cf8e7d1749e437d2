// GDAL's writers look at few of their writes' outcomes: on a full disk or past a file-size limit
// a GeoJSON, KML, FlatGeobuf or MapInfo file is closed cut short without an error. Every file
// GDAL writes for us therefore goes through a file handler of ours that passes each call on to
// the real file and records the first one that failed, so a run can refuse to commit an output
// that did not reach the disk whole.
#pragma once

#include <atomic>
#include <string>

namespace orvane {

// The first failed write, flush, seek or close of the files written through one checked path.
class WriteLedger {
 public:
  void Record(int error) {
    int none = 0;
    first_.compare_exchange_strong(none, error != 0 ? error : 5 /* EIO */);
  }
  // The system's error number of the first failure; 0 when every call succeeded.
  int FirstError() const { return first_.load(); }
  void Clear() { first_.store(0); }

 private:
  std::atomic<int> first_{0};
};

// The name under which GDAL writes the file at `absolutePath` (and the files it makes beside
// it), each call checked and recorded in `ledger`. The ledger must outlive every file GDAL opens
// through the name.
std::string CheckedPath(const std::string& absolutePath, WriteLedger& ledger);

// The prefix of every checked path, for taking it out of GDAL's messages.
const char* CheckedPrefix();

}  // namespace orvane
