/*
 * Writes messages and a one-line progress bar to stderr under one lock, so that workers' output
 * does not mix: a message first wipes the bar, and the next progress call draws it again. The free
 * functions make paths printable, tell of repeated logs and check that standard output was
 * written.
 */
#include "cli/console.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "cli/exit_status.h"
#include "core/file.h"
#include "core/target.h"

namespace orvane::cli {

void Console::Error(const std::string& text) {
  std::lock_guard lock(mutex_);
  ClearBar();
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void Console::Progress(size_t index, int percent) {
  std::lock_guard lock(mutex_);
  if (!bar_) return;
  percents_[index] = percent;
  int sum = 0;
  for (int p : percents_) sum += p;
  // Inputs not yet begun count as 0: two inputs at 100 and 50 give 75, which fills 30 of the 40
  // cells.
  int mean = percents_.empty() ? 100 : sum / static_cast<int>(percents_.size());
  if (mean == shown_) return;
  shown_ = mean;
  constexpr int kWidth = 40;
  std::string bar(kWidth, ' ');
  std::fill_n(bar.begin(), mean * kWidth / 100, '#');
  std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), mean);
  std::fflush(stderr);
  drawn_ = true;
}

void Console::StartBar(size_t inputs, bool enabled) {
  // Takes no lock and sizes the list that Progress indexes unchecked, so it must come before any
  // worker reports.
  bar_ = enabled;
  percents_.assign(inputs, 0);
}

void Console::EndBar() {
  std::lock_guard lock(mutex_);
  if (drawn_) std::fputc('\n', stderr);
  drawn_ = false;
  bar_ = false;
}

void Console::ClearBar() {
  if (drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
  // No mean equals -1, so the next Progress draws even at an unchanged percentage.
  shown_ = -1;
}

std::string Shown(const std::string& path) {
  std::string text;
  text.reserve(path.size());
  // Unsigned, so bytes from 0x80 up, as in UTF-8, pass unchanged instead of comparing below 0x20;
  // an escape byte becomes \x1B.
  for (unsigned char c : path) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      text += "\\x";
      AppendHexByte(text, c);
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::string Quoted(const std::string& path) {
  return "'" + Shown(path) + "'";
}

std::vector<std::string> EachLogOnce(const std::vector<std::string>& inputs) {
  std::vector<std::pair<std::string, std::string>> repeats;
  std::vector<std::string> once = WithoutRepeatedInputs(inputs, &repeats);
  for (const auto& [again, first] : repeats) {
    if (again == first)
      std::fprintf(stderr, "orvane: note: %s was given more than once: it is read once\n",
                   Quoted(again).c_str());
    else
      std::fprintf(stderr, "orvane: note: %s is the log %s given before: it is read once\n",
                   Quoted(again).c_str(), Quoted(first).c_str());
  }
  return once;
}

int FinishStandardOutput() {
  // Buffered text may fail only at the flush; ferror also catches a write that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::string reason = SystemReason();
    std::fprintf(stderr, "orvane: cannot write standard output: %s\n", reason.c_str());
    return kFileError;
  }
  return kOk;
}

}  // namespace orvane::cli
