#include "synth/formats.h"

namespace orvane::synth {

bool WritePernix(const Options&, std::FILE*, std::string& error) {
  error = "the pernix writer is not built yet";
  return false;
}

}  // namespace orvane::synth
