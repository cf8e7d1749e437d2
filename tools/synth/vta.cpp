#include "synth/formats.h"

namespace orvane::synth {

bool WriteVTA(const Options&, std::FILE*, std::string& error) {
  error = "the vta writer is not built yet";
  return false;
}

}  // namespace orvane::synth
