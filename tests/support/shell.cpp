/*
 * Builds shell commands and runs them, keeping their output and status. For runs as "nobody",
 * ProgramForNobody puts the program in the folder's bin, and AsNobody gives the command prefix and
 * puts suppressions files there too. Both need the same folder, one that user can reach.
 */
#include "support/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace orvane::testing {

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so each closes the word, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Capture(const std::string& command, int* status) {
  std::string out;
  int raw = -1;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    raw = ::pclose(p);
  }
  // An exit code of 3 gives 3; a failed popen leaves raw at -1 and so gives -1.
  if (status) *status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string ProgramForNobody(const std::string& folder, const std::string& program) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) return {};
  std::error_code ec;
  const fs::path bin = fs::path(folder) / "bin";
  fs::create_directories(bin, ec);
  constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  // Set explicitly because the umask may have narrowed the new folder's mode.
  fs::permissions(bin, kOpen, ec);
  const fs::path from = fs::path(program).parent_path();
  for (const fs::path& name : {fs::path(program).filename(), fs::path("orvane-writers.so"),
                               fs::path("orvane-capture.so")}) {
    // A module that is not there is skipped; a copy that fails ends the attempt.
    if (!fs::exists(from / name)) continue;
    if (!fs::copy_file(from / name, bin / name, fs::copy_options::overwrite_existing, ec))
      return {};
    fs::permissions(bin / name, kOpen, ec);
  }
  const std::string copy = (bin / fs::path(program).filename()).string();
  const std::string check = std::string(kAsNobody) + "test -x " + ShellQuote(copy);
  return std::system(check.c_str()) == 0 ? copy : std::string();
}

std::string AsNobody(const std::string& folder) {
  namespace fs = std::filesystem;
  std::string prefix = kAsNobody;
  std::string assignments;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* set = std::getenv(name);
    if (!set) continue;
    std::string value = set;
    const std::string key = "suppressions=";
    if (size_t at = value.find(key); at != std::string::npos) {
      at += key.size();
      // In "suppressions=/a/x.supp:verbosity=1" the path ends at the colon; with no separator it
      // runs to the end. If the copy fails, the value keeps its old path.
      const size_t end = value.find_first_of(" :", at);
      const std::string from = value.substr(at, end == std::string::npos ? end : end - at);
      const fs::path copy = fs::path(folder) / "bin" / (std::string(name) + ".supp");
      std::error_code ec;
      fs::create_directories(copy.parent_path(), ec);
      if (fs::copy_file(from, copy, fs::copy_options::overwrite_existing, ec))
        value.replace(at, from.size(), copy.string());
    }
    assignments += std::string(name) + "=" + ShellQuote(value) + " ";
  }
  // The env program is needed because setpriv would take a bare NAME=value as the program to run.
  return assignments.empty() ? prefix : prefix + "env " + assignments;
}

}  // namespace orvane::testing
