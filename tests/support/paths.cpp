#include "support/paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/platform.h"

namespace orvane::testing {

namespace {

// The name `name` beside this test program.
std::string Beside(const char* name) {
  return platform::ExecutableFolder() + "/" + name;
}

// The note the configure leaves beside the programs (tests/CMakeLists.txt): the checkout's path.
// A missing note is a broken build tree, not a test's failure: every test would fail for it.
std::string ReadSourceNote() {
  std::ifstream in(Beside("orvane-source-folder"));
  std::string path((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty()) {
    std::fprintf(stderr, "no orvane-source-folder note beside the test program: reconfigure\n");
    std::abort();
  }
  return path;
}

}  // namespace

const char* OrvaneProgram() {
  static const std::string path = Beside("orvane");
  return path.c_str();
}

const char* SynthProgram() {
  static const std::string path = Beside("orvane-synth");
  return path.c_str();
}

const char* ReadFaultLibrary() {
  static const std::string path = Beside("orvane_read_fault.so");
  return path.c_str();
}

const char* SourceFolder() {
  static const std::string path = ReadSourceNote();
  return path.c_str();
}

const char* PackageFolder() {
  static const std::string path = Beside("../packaging");
  return path.c_str();
}

}  // namespace orvane::testing
