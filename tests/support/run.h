// Running `orvane` as a user would, from the suites that judge a command by its status and what
// it told on standard error.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace orvane::testing {

// What a run of the program said: its exit status and its standard error.
struct Outcome {
  int status = -1;
  std::string err;
};

// Runs the program with the arguments (shell words), its standard error kept in `dir`.
inline Outcome RunProgram(const TempDir& dir, const std::string& args) {
  Outcome o;
  Capture(
      std::string(testing::OrvaneProgram()) + " " + args + " 2>" + ShellQuote(dir.Path("stderr")),
      &o.status);
  o.err = ReadFile(dir.Path("stderr"));
  return o;
}

// The number after `label` in a program's report ("Feature Count: 12"); NaN when the label or
// a number after it is missing.
inline double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  const char* from = text.c_str() + at + label.size();
  char* end = nullptr;
  const double v = std::strtod(from, &end);
  return end == from ? std::nan("") : v;
}

}  // namespace orvane::testing
