// The command's exit statuses. With several inputs every one is attempted and the highest
// status wins; an interrupted command exits with 128 + the signal.
#pragma once

#include "core/vocabulary.h"

namespace orvane::cli {

inline constexpr int kOk = 0;
inline constexpr int kUsage = 2;      // a bad option, word or combination of outputs
inline constexpr int kNotALog = 3;    // a readable file that no reader claims
inline constexpr int kFileError = 4;  // an input or output that cannot be read or written

inline constexpr const char* kNotValid = kNotAValidLog;

}  // namespace orvane::cli
