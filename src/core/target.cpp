#include "core/target.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvane {

std::string ReasonOf(int error) {
  // strerror may hand back a buffer shared by every thread; the category's text does not.
  return std::generic_category().message(error);
}

namespace {

constexpr const char* kStagingPrefix = ".orvane-";
constexpr const char* kStagingSuffix = ".part";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The position of the extension's dot in a bare name; npos when it has none (a leading dot
// starts a hidden name, not an extension).
size_t ExtensionAt(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A companion's extension in the case of the main file's: upper case when the main one has no
// lower-case letter (UP.TAB gives UP.DAT), lower case otherwise.
std::string CaseLike(std::string_view extension, const std::string& mainExtension) {
  bool lower = false;
  for (char c : mainExtension) lower |= std::islower(static_cast<unsigned char>(c)) != 0;
  std::string out(extension);
  if (!lower && !mainExtension.empty())
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Follows symbolic links from `path` to the name that finally gets the output, also when the
// last link points at a file that does not exist yet. Gives up (keeping the last name reached)
// after as many hops as the system allows, where the open then reports the loop.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
    std::vector<char> text(static_cast<size_t>(lst.st_size > 0 ? lst.st_size : 255) + 1);
    const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
    if (got <= 0 || static_cast<size_t>(got) >= text.size()) return path;
    std::string to(text.data(), static_cast<size_t>(got));
    path = to.front() == '/' ? to : FolderOf(path) + "/" + to;
  }
  return path;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

bool IsStagingName(const std::string& name) {
  const std::string_view n(name), prefix(kStagingPrefix), suffix(kStagingSuffix);
  return n.size() > prefix.size() + suffix.size() && n.substr(0, prefix.size()) == prefix &&
         n.substr(n.size() - suffix.size()) == suffix;
}

// A name of our own that no other run picks: short, so a target at the name-length limit never
// pushes it over.
std::string UniqueTag(int attempt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= static_cast<uint64_t>(::getpid()) << 32;
  seed ^= static_cast<uint64_t>(attempt) * 0x9E3779B97F4A7C15ull;
  seed ^= reinterpret_cast<uintptr_t>(&seed);
  std::string tag;
  for (int i = 0; i < 8; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    tag += kDigits[(seed >> 33) % 36];
  }
  return tag;
}

// What a commit of several files keeps in its staging folder while it puts them in place: the
// list of where each file goes, and each earlier file under its own name, so that whoever finds
// the folder of a run that died part way can put the earlier files back.
constexpr const char* kJournalName = ".orvane-commit";
constexpr const char* kJournalHeader = "orvane-commit 1";

std::string AsideName(const std::string& folder, size_t index) {
  return folder + "/.orvane-old-" + std::to_string(index);
}

// One file of a commit: where it goes, and the node of the new file (0 when the writer made
// none), which tells the new file from any other at that name later.
struct JournalEntry {
  size_t index = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string final;
};

bool WriteJournal(const std::string& folder, const std::vector<JournalEntry>& entries) {
  std::string text(kJournalHeader);
  text += '\0';
  // Fields end in a NUL: a path holds any other byte.
  for (const JournalEntry& e : entries) {
    for (const std::string& field :
         {std::to_string(e.index), std::to_string(e.dev), std::to_string(e.ino), e.final})
      text.append(field).push_back('\0');
  }
  const std::string path = folder + "/" + kJournalName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  const int why = errno;
  ::close(fd);
  errno = why;
  return ok && SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

// False when the folder has no journal or it cannot be read whole.
bool ReadJournal(const std::string& folder, std::vector<JournalEntry>& entries) {
  const int fd = ::open((folder + "/" + kJournalName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A commit names a handful of files; anything longer is no journal of ours.
  constexpr size_t kLongest = 1 << 20;
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<size_t>(got));
    if (text.size() > kLongest) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  std::vector<std::string> fields;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) return false;  // cut short
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (fields.empty() || fields[0] != kJournalHeader || (fields.size() - 1) % 4 != 0) return false;
  for (size_t f = 1; f < fields.size(); f += 4) {
    JournalEntry e;
    e.index = std::strtoull(fields[f].c_str(), nullptr, 10);
    e.dev = static_cast<dev_t>(std::strtoull(fields[f + 1].c_str(), nullptr, 10));
    e.ino = static_cast<ino_t>(std::strtoull(fields[f + 2].c_str(), nullptr, 10));
    e.final = fields[f + 3];
    if (e.final.empty()) return false;
    entries.push_back(std::move(e));
  }
  return !entries.empty();
}

// Undoes a commit of several files from what its staging folder holds: every earlier file goes
// back where its target is missing or holds the new file of this commit, and a new file whose
// target had none before is taken away. A target that holds anything else was replaced since,
// by a later complete commit, and stays. The companions go back first and the main file last, as
// a commit puts them. False when a file could not be put back; the folder must then be kept.
bool PutBack(const std::string& folder, const std::vector<JournalEntry>& entries) {
  bool ok = true;
  for (size_t k = 1; k <= entries.size(); ++k) {
    const JournalEntry& e = entries[k % entries.size()];
    struct stat now {};
    const bool present = ::lstat(e.final.c_str(), &now) == 0;
    const bool isNew = present && e.ino != 0 && now.st_dev == e.dev && now.st_ino == e.ino;
    const std::string aside = AsideName(folder, e.index);
    struct stat old {};
    if (::lstat(aside.c_str(), &old) == 0) {
      if (!present || isNew) ok = ::rename(aside.c_str(), e.final.c_str()) == 0 && ok;
    } else if (isNew) {
      ok = ::unlink(e.final.c_str()) == 0 && ok;
    }
  }
  return ok;
}

// An exclusive lock on a folder for as long as it lives, taken by every commit of several files
// into it and by whoever puts back a dead run's files there: one set of renames at a time. It
// locks the folder itself, so no lock file is ever left behind. A folder that cannot be opened
// (one the user may write but not list) is committed into unlocked, as before. Anyone who may
// list a folder may lock it, so the wait is bounded and gives way to a stop.
class FolderLock {
 public:
  enum class Outcome { kHeld, kUnlockable, kStopped, kTimedOut };

  FolderLock() = default;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  Outcome Take(const std::string& folder, const std::atomic<bool>* stop) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return Outcome::kUnlockable;
    const auto until = std::chrono::steady_clock::now() + kLongestWait;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Outcome::kHeld;
      if (errno != EWOULDBLOCK && errno != EINTR) return Outcome::kUnlockable;
      if (stop && stop->load(std::memory_order_relaxed)) return Outcome::kStopped;
      if (std::chrono::steady_clock::now() > until) return Outcome::kTimedOut;
      ::poll(nullptr, 0, kPollMs);
    }
  }

 private:
  // Other runs hold it for a few renames; a lock held longer is not theirs.
  static constexpr auto kLongestWait = std::chrono::seconds(30);
  static constexpr int kPollMs = 5;
  int fd_ = -1;
};

// A journal is followed only in a staging folder of this user's that nobody else may write in
// (as mkdtemp makes them): it names files to move, and nobody else may choose which.
bool OwnStaging(const std::string& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

}  // namespace

std::vector<std::string> TargetFiles(const std::string& path, const TargetRules& rules) {
  std::vector<std::string> files{path};
  if (rules.companions.empty()) return files;
  // The companions stand beside the file the main name leads to, named after it.
  const std::string main = FollowLinks(path);
  const std::string base = BaseOf(main);
  const size_t dot = ExtensionAt(base);
  const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
  const std::string folder = FolderOf(main);
  for (std::string_view companion : rules.companions)
    files.push_back(folder + "/" + stem + CaseLike(companion, ext));
  return files;
}

bool AnyTargetFileExists(const std::string& path, const TargetRules& rules) {
  for (const std::string& file : TargetFiles(path, rules)) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return true;
  }
  return false;
}

bool IsConnectionString(std::string_view target) {
  // libpq's keyword form and its URI forms; a file literally named so is far less likely than
  // a connection string given where a file is wanted.
  std::string lower(target.substr(0, 14));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("pg:", 0) == 0 || lower.rfind("postgresql://", 0) == 0 ||
         lower.rfind("postgres://", 0) == 0;
}

namespace {

bool SameNode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string NodeIdentity(const struct stat& st) {
  return "node:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

bool NamesStandardOutput(const std::string& path) {
  struct stat a {
  }, b{};
  return ::stat(path.c_str(), &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 && SameNode(a, b);
}

bool IsStandardOutput(const std::string& target) {
  return target == "-" || NamesStandardOutput(target);
}

std::string FileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return NodeIdentity(st);
  std::error_code ec;
  std::filesystem::path p =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return "path:" + (ec ? path : p.lexically_normal().string());
}

std::string StandardOutputIdentity() {
  struct stat st {};
  return ::fstat(STDOUT_FILENO, &st) == 0 ? NodeIdentity(st) : std::string();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return SameNode(sa, sb);
}

std::optional<InputClash> FindInputAmongOutputs(const std::string& target, const TargetRules& rules,
                                                std::span<const std::string> inputs) {
  struct Named {
    struct stat st;
    std::string name;
  };
  std::vector<Named> files;
  if (IsStandardOutput(target)) {
    // What standard output writes to: a log the shell redirected it onto would be emptied.
    Named out{{}, "standard output"};
    if (::fstat(STDOUT_FILENO, &out.st) == 0) files.push_back(std::move(out));
  } else {
    for (std::string& name : TargetFiles(target, rules)) {
      Named file{{}, std::move(name)};
      // A file that does not exist yet is no input; its position keeps the companion's index.
      if (::stat(file.name.c_str(), &file.st) != 0) file.st.st_ino = 0;
      files.push_back(std::move(file));
    }
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    struct stat in {};
    if (::stat(inputs[i].c_str(), &in) != 0) continue;
    for (size_t f = 0; f < files.size(); ++f)
      if (files[f].st.st_ino != 0 && SameNode(files[f].st, in))
        return InputClash{.input = i, .file = f, .fileName = files[f].name};
  }
  return std::nullopt;
}

std::vector<std::string> WithoutRepeatedInputs(
    const std::vector<std::string>& inputs,
    std::vector<std::pair<std::string, std::string>>* repeats) {
  std::vector<std::string> kept;
  std::vector<std::pair<struct stat, size_t>> seen;
  for (const std::string& input : inputs) {
    struct stat st {};
    if (::stat(input.c_str(), &st) == 0) {
      auto earlier = std::find_if(seen.begin(), seen.end(),
                                  [&](const auto& s) { return SameNode(s.first, st); });
      if (earlier != seen.end()) {
        if (repeats) repeats->emplace_back(input, kept[earlier->second]);
        continue;
      }
      seen.emplace_back(st, kept.size());
    }
    kept.push_back(input);
  }
  return kept;
}

void RemoveStaleStaging(const std::string& folder) {
  for (const std::string& name : NamesIn(folder)) {
    if (!IsStagingName(name)) continue;
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // The lock is free only when no writer holds it: the one that made this is gone.
    if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // A journal says the writer died while putting its files in place: its earlier files are
      // in here, and go back before anything is removed.
      // A journal that cannot be read whole was cut short before any rename: nothing to put
      // back. Another user's is left alone: its list cannot be trusted, and its files are theirs.
      bool keep = false;
      struct stat journal {};
      if (S_ISDIR(st.st_mode) && ::lstat((path + "/" + kJournalName).c_str(), &journal) == 0) {
        std::vector<JournalEntry> entries;
        FolderLock lock;
        keep =
            !OwnStaging(path) || (ReadJournal(path, entries) &&
                                  (lock.Take(folder, nullptr) == FolderLock::Outcome::kTimedOut ||
                                   !PutBack(path, entries)));
      }
      std::error_code ec;
      if (!keep) std::filesystem::remove_all(path, ec);
    }
    ::close(fd);
  }
}

OutputTarget::~OutputTarget() {
  Abort();
}

bool OutputTarget::Fail(const std::string& reason) {
  if (error_.empty()) error_ = reason;
  return false;
}

bool OutputTarget::FailErrno() {
  return Fail(ReasonOf(errno));
}

void OutputTarget::Clear() {
  files_.clear();
  dir_.clear();
  inPlace_ = fifo_ = false;
  error_.clear();
  stopped_ = false;
}

bool OutputTarget::Resolve(const std::string& path, const TargetRules& rules) {
  Abort();
  Clear();
  if (path.empty()) {
    errno = ENOENT;
    return FailErrno();
  }
  // Whoever shows the path must not show this one: the refusal says why without it.
  if (IsConnectionString(path))
    return Fail("this is a database connection string, not a file name");
  const std::vector<std::string> names = TargetFiles(path, rules);
  for (size_t i = 0; i < names.size(); ++i) {
    File file;
    file.final = FollowLinks(names[i]);
    if (i > 0) file.suffix = Lower(std::string(rules.companions[i - 1]));
    // A companion's refusal names it: the user gave only the main name.
    const std::string whose = i == 0 ? std::string() : "its file " + BaseOf(names[i]) + ": ";
    if (file.final.back() == '/') {
      errno = EISDIR;
      return Fail(whose + ReasonOf(errno));
    }
    struct stat st {};
    if (::stat(file.final.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Fail(whose + ReasonOf(EISDIR));
      if (!S_ISREG(st.st_mode)) {
        // A device, FIFO or socket (say /dev/null, or a pipe reached through /dev/stdout) is
        // written in place by a format that streams: renaming over it would replace the node.
        if (i == 0 && rules.inPlace) {
          inPlace_ = true;
          fifo_ = S_ISFIFO(st.st_mode);
          files_.push_back(file);
          return true;
        }
        // A format made whole and then put in place has nothing to stream into a FIFO.
        if (i == 0 && S_ISFIFO(st.st_mode))
          return Fail(
              "a FIFO, and this format is made whole as a file and then put in place: it cannot "
              "stream into one (where the format can go to standard output, -o - into a pipe "
              "does)");
        return Fail(whose + "not a regular file, which this format cannot replace");
      }
      // Renaming over a file needs only the folder's permission; a file the user may not write
      // is refused all the same, as writing it in place would be.
      if (::faccessat(AT_FDCWD, file.final.c_str(), W_OK, AT_EACCESS) != 0)
        return Fail(whose + ReasonOf(errno));
      file.exists = true;
      file.mode = st.st_mode & 07777;
    }
    files_.push_back(file);
  }
  dir_ = FolderOf(files_[0].final);
  return true;
}

int OutputTarget::StageStream() {
  if (files_.empty() || inPlace_) return -1;
  RemoveStaleStaging(dir_);
  // The kernel applies the process's umask to the mode given here: a new output gets the
  // permissions any new file would, without the umask ever being read or changed.
  constexpr mode_t kNewFile = 0666;
  int fd = -1;
#ifdef O_TMPFILE
  // An unnamed file vanishes with the process however it ends, even on SIGKILL. It is given its
  // name through /proc at the end, so without /proc a named one is used from the start.
  fd = ::access("/proc/self/fd", X_OK) == 0
           ? ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFile)
           : (errno = EOPNOTSUPP, -1);
  if (fd >= 0) {
    unnamed_ = true;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // Only a file system without unnamed files falls back; other reasons are the answer.
    return FailErrno(), -1;
  }
#endif
  if (fd < 0) {
    // Made under a name no cleaner looks at, locked, and only then given the staging suffix, so
    // another run never takes it for the leftover of a writer that is gone.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      const std::string name = dir_ + "/" + kStagingPrefix + UniqueTag(attempt);
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFile);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return FailErrno(), -1;
      }
      ::flock(fd, LOCK_EX | LOCK_NB);
      if (::rename(name.c_str(), (name + kStagingSuffix).c_str()) != 0) {
        const int why = errno;
        ::unlink(name.c_str());
        ::close(fd);
        return Fail(ReasonOf(why)), -1;
      }
      temp_ = name + kStagingSuffix;
    }
    if (fd < 0) return FailErrno(), -1;
  } else {
    ::flock(fd, LOCK_EX | LOCK_NB);
  }
  // The output keeps the permissions of the file it replaces.
  if (files_[0].exists) ::fchmod(fd, files_[0].mode);
  fd_ = fd;
  return fd;
}

bool OutputTarget::StageFolder(const std::string& mainName) {
  if (files_.empty() || inPlace_) return false;
  RemoveStaleStaging(dir_);
  // mkdtemp wants the X's last; the staging suffix comes with a rename once the folder is
  // locked, so no cleaner ever sees it unlocked.
  std::string base = dir_ + "/" + kStagingPrefix + "XXXXXX";
  if (!::mkdtemp(base.data())) return FailErrno();
  const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(base.c_str(), (base + kStagingSuffix).c_str()) != 0) {
    const int why = errno;
    if (fd >= 0) ::close(fd);
    ::rmdir(base.c_str());
    return Fail(ReasonOf(why));
  }
  folderFd_ = fd;
  folder_ = base + kStagingSuffix;
  mainName_ = mainName;
  return true;
}

std::string OutputTarget::StagedMain() const {
  return folder_ + "/" + mainName_;
}

bool OutputTarget::Commit(const std::atomic<bool>* stop) {
  if (inPlace_) return true;
  if (fd_ >= 0) return CommitStream(stop);
  if (!folder_.empty()) return CommitFolder(stop);
  return Fail("nothing was staged");
}

bool OutputTarget::LinkStream() {
  // Linked under a short name of its own first: linkat never replaces an existing name, and the
  // rename that follows replaces the target in one step.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = dir_ + "/" + kStagingPrefix + UniqueTag(attempt) + kStagingSuffix;
    int r = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
    if (r != 0 && errno == ENOENT) r = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
#endif
    if (r == 0) {
      temp_ = name;
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return FailErrno();
}

bool OutputTarget::CommitStream(const std::atomic<bool>* stop) {
  // The data reaches the disk before the name does: after a power cut the target holds the old
  // output or the new, never a file of the new name with holes.
  bool ok = ::fdatasync(fd_) == 0 || FailErrno();
  if (ok && stop && stop->load(std::memory_order_relaxed)) {
    stopped_ = true;
    ok = Fail("stopped");
  }
  if (ok && unnamed_) ok = LinkStream();
  // The commit point: from here on the run has succeeded.
  if (ok && ::rename(temp_.c_str(), files_[0].final.c_str()) != 0) ok = FailErrno();
  if (ok) {
    temp_.clear();
    SyncPath(dir_, O_RDONLY | O_DIRECTORY);
  }
  ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  unnamed_ = false;
  return ok;
}

bool OutputTarget::CommitFolder(const std::atomic<bool>* stop) {
  // Which staged file becomes which target file: the main file by its name, a companion by the
  // main file's stem and its extension in any case (writers choose their own case).
  const size_t dot = ExtensionAt(mainName_);
  const std::string stem = dot == std::string::npos ? mainName_ : mainName_.substr(0, dot);
  std::vector<std::string> staged(files_.size());
  for (const std::string& name : NamesIn(folder_)) {
    if (name == mainName_) {
      staged[0] = name;
      continue;
    }
    const size_t at = ExtensionAt(name);
    if (at == std::string::npos || name.substr(0, at) != stem) continue;
    const std::string ext = Lower(name.substr(at));
    for (size_t i = 1; i < files_.size(); ++i)
      if (files_[i].suffix == ext) staged[i] = name;
  }
  if (staged[0].empty()) return Fail("the writer made no file");
  // The commit's own names in the folder must not be a staged file's.
  for (const std::string& name : staged)
    if (name == kJournalName || name.rfind(".orvane-old-", 0) == 0)
      return Fail("the output's name is one the program keeps for itself");

  for (size_t i = 0; i < files_.size(); ++i) {
    if (staged[i].empty()) continue;
    const std::string path = folder_ + "/" + staged[i];
    // The output keeps the permissions of the file it replaces; the data reaches the disk
    // before any name points at it.
    if (files_[i].exists) ::chmod(path.c_str(), files_[i].mode);
    if (!SyncPath(path, O_RDONLY)) return FailErrno();
  }
  if (stop && stop->load(std::memory_order_relaxed)) {
    stopped_ = true;
    return Fail("stopped");
  }

  bool ok = true;
  if (files_.size() == 1) {
    // One file: a rename replaces it in one step.
    ok = ::rename((folder_ + "/" + staged[0]).c_str(), files_[0].final.c_str()) == 0 || FailErrno();
  } else {
    // Several files: the old ones are moved aside into the staging folder, the main file first,
    // so no reader opens the old main file with new companions; then the new ones are moved in,
    // the main file last. The journal written first lets a failure here, or whoever finds the
    // folder after a kill, put the old ones back.
    FolderLock lock;
    switch (lock.Take(dir_, stop)) {
      case FolderLock::Outcome::kHeld:
      case FolderLock::Outcome::kUnlockable:
        break;
      case FolderLock::Outcome::kStopped:
        stopped_ = true;
        return Fail("stopped");
      case FolderLock::Outcome::kTimedOut:
        return Fail("another program has held the folder locked for long");
    }
    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < files_.size(); ++i) {
      JournalEntry e{.index = i, .final = files_[i].final};
      struct stat st {};
      if (!staged[i].empty() && ::lstat((folder_ + "/" + staged[i]).c_str(), &st) == 0) {
        e.dev = st.st_dev;
        e.ino = st.st_ino;
      }
      entries.push_back(std::move(e));
    }
    ok = WriteJournal(folder_, entries) || FailErrno();
    for (size_t i = 0; ok && i < files_.size(); ++i) {
      struct stat st {};
      if (::lstat(files_[i].final.c_str(), &st) != 0) continue;
      if (::rename(files_[i].final.c_str(), AsideName(folder_, i).c_str()) != 0) ok = FailErrno();
    }
    for (size_t k = 1; ok && k <= files_.size(); ++k) {
      const size_t i = k % files_.size();  // the companions, then the main file
      if (staged[i].empty()) continue;
      if (::rename((folder_ + "/" + staged[i]).c_str(), files_[i].final.c_str()) != 0)
        ok = FailErrno();
    }
    if (ok) {
      // The new set is in place: without its journal the folder holds only what it replaced.
      ::unlink((folder_ + "/" + kJournalName).c_str());
    } else if (!PutBack(folder_, entries)) {
      error_ += "; the earlier files could not all be put back: they are in " + folder_;
      // Left in place with its journal, for the user or the next run to put back.
      ::close(folderFd_);
      folderFd_ = -1;
      folder_.clear();
    }
  }
  if (ok) SyncPath(dir_, O_RDONLY | O_DIRECTORY);
  Abort();  // removes the folder, and with it the old files
  return ok;
}

void OutputTarget::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  unnamed_ = false;
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = -1;
}

}  // namespace orvane
