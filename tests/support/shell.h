// Running the programs under test and the independent readers through the shell.
#pragma once

#include <string>

namespace orvane::testing {

// The text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);

// Standard output of a shell command; its exit status in `status` when given (-1 when it did
// not exit normally).
std::string Capture(const std::string& command, int* status = nullptr);

}  // namespace orvane::testing
