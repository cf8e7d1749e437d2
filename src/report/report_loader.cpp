#include "base/platform.h"
#include "report/report.h"

namespace orvane::report {

MakeReportFn LoadReportModule(std::string& error) {
  const std::string folder = platform::ExecutableFolder();
  // Beside the program in the build tree; in the library folder once installed.
  const std::string paths[] = {folder + "/" ORVANE_REPORT_MODULE,
                               folder + "/" ORVANE_REPORT_INSTALLED};
  error.clear();
  for (const std::string& path : paths) {
    std::string why;
    if (void* found = platform::ModuleSymbol(path, kReportEntry, why))
      return reinterpret_cast<MakeReportFn>(found);
    if (error.empty()) error = why;
  }
  error = "the report's module is not available: " + error;
  return nullptr;
}

}  // namespace orvane::report
