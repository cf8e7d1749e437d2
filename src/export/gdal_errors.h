// GDAL reports through a handler per thread. The writers and the coverage maps keep it quiet
// while a call of theirs runs and give its message to their caller with the failure, not to
// standard error.
#pragma once

#include <cpl_error.h>

#include <string>

namespace orvane {

class QuietErrors {
 public:
  QuietErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietErrors() { CPLPopErrorHandler(); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

  // GDAL's last message, or `otherwise` when it left none.
  static std::string Last(const std::string& otherwise) {
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? std::string(message) : otherwise;
  }
};

}  // namespace orvane
