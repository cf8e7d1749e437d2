// Where the tests find the programs they run and the checkout's files. The build tree puts the
// programs and the test programs side by side in its bin folder, and the configure leaves a note
// there naming the checkout; nothing of either is compiled in, so a test program compiles to the
// same object in every clone (and a fresh clone finds it in the compiler cache).
#pragma once

namespace orvane::testing {

// The command line, the sample-log writer and the library that makes reads fail, all beside
// the test program.
const char* OrvaneProgram();
const char* SynthProgram();
const char* ReadFaultLibrary();
// The checkout this build was configured from.
const char* SourceFolder();
// The package's text files written by the build.
const char* PackageFolder();

}  // namespace orvane::testing
