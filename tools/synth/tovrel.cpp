#include "synth/formats.h"

namespace orvane::synth {

bool WriteTovrel(const Options&, std::FILE*, std::string& error) {
  error = "the tovrel writer is not built yet";
  return false;
}

}  // namespace orvane::synth
