#include "synth/formats.h"

namespace orvane::synth {

bool WriteQuastrel(const Options&, std::FILE*, std::string& error) {
  error = "the quastrel writer is not built yet";
  return false;
}

}  // namespace orvane::synth
