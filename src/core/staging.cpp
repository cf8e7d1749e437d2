/*
 * Builds output files in a temporary folder beside the target, so that putting them in place is a
 * rename within one directory tree rather than a copy. Create sets the staging path, PathFor
 * derives names from it, and Commit or Abort clears it. An empty path means nothing is staged,
 * which makes a repeated Abort or Commit harmless.
 */
#include "core/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/file.h"

namespace orvane {

namespace {

// By text alone: "out/a.tab" gives "out", "/a.tab" gives "/" and "a.tab" gives ".".
std::string FolderOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return target.substr(0, slash);
}

// Collects the names before returning, so callers can rename or unlink entries without disturbing
// a directory scan in progress.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

StagingDir::~StagingDir() {
  Abort();
}

bool StagingDir::Create(const std::string& target) {
  Abort();
  folder_ = FolderOf(target);
  std::string pattern = folder_ + "/.orvane-XXXXXX.part";
  // mkdtemp wants the X's last; the suffix is added by renaming the fresh folder.
  std::string base = folder_ + "/.orvane-XXXXXX";
  if (!mkdtemp(base.data())) {
    error_ = SystemReason();
    return false;
  }
  pattern = base + ".part";
  if (rename(base.c_str(), pattern.c_str()) != 0) {
    // The reason is taken before rmdir, which may overwrite errno.
    error_ = SystemReason();
    rmdir(base.c_str());
    return false;
  }
  path_ = pattern;
  return true;
}

std::string StagingDir::PathFor(const std::string& fileName) const {
  return path_ + "/" + fileName;
}

bool StagingDir::Commit() {
  if (path_.empty()) return true;
  const std::vector<std::string> names = NamesIn(path_);
  for (const std::string& name : names) {
    // The data reaches the disk before any name points at it, as with the text output.
    if (!SyncPath(PathFor(name), O_RDONLY)) {
      // The staging path stays set on failure, so Abort or the destructor can still clean up.
      error_ = SystemReason();
      return false;
    }
  }
  for (const std::string& name : names) {
    const std::string to = folder_ + "/" + name;
    if (rename(PathFor(name).c_str(), to.c_str()) != 0) {
      error_ = SystemReason();
      return false;
    }
  }
  rmdir(path_.c_str());
  path_.clear();
  // Flushes the renames themselves; the result is ignored because the files already bear their
  // final names.
  SyncPath(folder_, O_RDONLY | O_DIRECTORY);
  return true;
}

void StagingDir::Abort() {
  if (path_.empty()) return;
  for (const std::string& name : NamesIn(path_)) unlink(PathFor(name).c_str());
  rmdir(path_.c_str());
  path_.clear();
}

}  // namespace orvane
