// Running the programs under test and the independent readers through the shell.
#pragma once

#include <string>

namespace orvane::testing {

// The text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);

// Standard output of a shell command; its exit status in `status` when given (-1 when it did
// not exit normally).
std::string Capture(const std::string& command, int* status = nullptr);

// The prefix that runs a command as the unprivileged user "nobody" (from root).
inline constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// A copy of `program` (with the writers' module that it loads from beside itself) in
// `folder`/bin, for runs as "nobody": the build may sit in a folder only its owner may enter (a
// 0700 home, a private temporary folder). Empty unless this process is root and that user can
// reach and run the copy, which is checked as that user, not assumed.
std::string ProgramForNobody(const std::string& folder, const std::string& program);

// kAsNobody, and the sanitizers' options of this process with each suppressions file they name
// read from a copy in `folder`/bin: that file may sit in a private folder too.
std::string AsNobody(const std::string& folder);

}  // namespace orvane::testing
