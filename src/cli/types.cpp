/*
 * Prints a log's label, then each type with its fields on tab-led lines beneath, numbered with the
 * 0-based indexes that a `-t` choice accepts.
 */
#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "readers/registry.h"

namespace orvane::cli {

int Types(const std::string& path) {
  std::string reason;
  auto found = IdentifyLog(path, &reason);
  if (!found) {
    // The reason tells the two failures apart: filled, the input could not be read; empty, it is
    // no log.
    if (!reason.empty()) {
      std::fprintf(stderr, "orvane: cannot read input %s: %s\n", Quoted(path).c_str(),
                   reason.c_str());
      return kFileError;
    }
    std::fprintf(stderr, "%s\n", kNotValid);
    return kNotALog;
  }
  Product& p = *found->product;
  std::string out = found->label + "\n";
  for (int t = 0; t < p.TypeCount(); ++t) {
    out += std::to_string(t) + "\t" + p.TypeName(t) + "\n";
    for (int f = 0; f < p.FieldCount(t); ++f)
      out += "\t" + std::to_string(f) + "\t" + p.FieldName(t, f) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return FinishStandardOutput();
}

}  // namespace orvane::cli
