/*
 * Looks up an entry point of the coverage module by name at run time, trying two paths under the
 * executable's folder in order; the first symbol found wins, and null comes back with an error
 * otherwise.
 */
#include "base/platform.h"
#include "survey/coverage_module.h"

namespace orvane::survey {

MakeCoverageFn LoadCoverageModule(std::string& error) {
  return reinterpret_cast<MakeCoverageFn>(LoadCoverageEntry(kCoverageEntry, error));
}

void* LoadCoverageEntry(const char* entry, std::string& error) {
  const std::string folder = platform::ExecutableFolder();
  // Beside the program in the build tree; in the library folder once installed.
  const std::string paths[] = {folder + "/" ORVANE_COVERAGE_MODULE,
                               folder + "/" ORVANE_COVERAGE_INSTALLED};
  error.clear();
  for (const std::string& path : paths) {
    std::string why;
    if (void* found = platform::ModuleSymbol(path, entry, why)) return found;
    // The first reason is kept: when both paths fail, the message explains the build tree's one.
    if (error.empty()) error = why;
  }
  error = "the coverage maps' module is not available: " + error;
  return nullptr;
}

}  // namespace orvane::survey
