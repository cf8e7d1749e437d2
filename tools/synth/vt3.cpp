#include "synth/formats.h"

namespace orvane::synth {

bool WriteVT3(const Options&, std::FILE*, std::string& error) {
  error = "the vt3 writer is not built yet";
  return false;
}

}  // namespace orvane::synth
