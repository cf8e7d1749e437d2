// What the command says on the terminal: messages and the progress bar of parallel conversions,
// paths as messages show them, and the check that standard output took what was written.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::cli {

// Messages from parallel conversions must not interleave mid-line.
class Console {
 public:
  void Error(const std::string& text);
  // One bar for all inputs: the mean of their percentages.
  void Progress(size_t index, int percent);
  void StartBar(size_t inputs, bool enabled);
  void EndBar();

 private:
  void ClearBar();
  std::mutex mutex_;
  bool bar_ = false;
  bool drawn_ = false;
  int shown_ = -1;
  std::vector<int> percents_;
};

// A path as a message shows it: control characters (a newline or an escape sequence in a file
// name) are written as escapes, so a name can neither break a message's line nor steer the
// terminal.
std::string Shown(const std::string& path);
// The same in single quotes.
std::string Quoted(const std::string& path);

// The logs given, each once: one given again under any path (a second spelling, a link) would
// be counted twice. Each one left out is told on standard error, as a note.
std::vector<std::string> EachLogOnce(const std::vector<std::string>& inputs);

// Standard output that cannot take what was written (a full disk, a closed pipe) fails the
// command: a script must not take a cut listing for a whole one.
int FinishStandardOutput();

}  // namespace orvane::cli
