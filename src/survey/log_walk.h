// Runs a log through its reader for the observations only: what the survey products (the
// access-point table, coverage maps) are made of. No line is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/observations.h"

namespace orvane::survey {

struct WalkResult {
  enum class Status { kDone, kNotALog, kCannotRead, kStopped };
  Status status = Status::kDone;
  std::string reason;   // for kCannotRead: the system's reason
  int64_t fixes = 0;    // GPS fixes heard
  bool opened = false;  // the reader took the log and opened it (a failure after is a read's)
  // Bytes the reader took, and the bytes its data holds: fewer taken than the file holds is a
  // tail left unread (data that ends before the file does, or a record no reader can frame).
  int64_t done = 0, total = 0;
};

// Identifies the log at `path` and feeds every observation of its records to `observer`.
// `progress` (may be empty) hears bytes done and total after every record; `stop` (may be null)
// is asked before every record.
WalkResult WalkLog(const std::string& path, Observer& observer,
                   const std::function<void(int64_t done, int64_t total)>& progress = {},
                   const std::atomic<bool>* stop = nullptr);

}  // namespace orvane::survey
