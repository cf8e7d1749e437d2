// The output target: the one place that decides where an output's files go, stages them and
// puts them in place.
//
// Every format writes through it: the text and CSV stream into one staged file, the workbook and
// the GIS writers build named files in a staging folder. It follows symbolic links, refuses what
// cannot be replaced (a folder, a device or FIFO where the format cannot stream, a file the user
// may not write), and commits all of an output's files or none: a reader sees the old output or
// the new one, never a mix. Nothing else in the program renames an output or follows its links.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// What a format asks of its target.
struct TargetRules {
  // A device or FIFO takes the output in place: the format is written as one stream.
  bool inPlace = false;
  // The files that belong with the main one, by extension with its dot in lower case (a MapInfo
  // table's ".dat", ".map", ".id", ".ind"). They are named after the main file, with its stem and
  // the case of its extension (UP.TAB gives UP.DAT), and checked, committed and removed with it.
  std::span<const std::string_view> companions = {};
};

// The main file's path (as given) and each companion's, in the order of the rules.
std::vector<std::string> TargetFiles(const std::string& path, const TargetRules& rules);

// Whether any of the target's files (TargetFiles) exists, of whatever kind: what a run that
// fails leaves there is then "as it was" rather than nothing.
bool AnyTargetFileExists(const std::string& path, const TargetRules& rules);

// Removes the staging folders and files of writers that are gone (a run ended by kill -9 or a
// power cut) from `folder`. A writer holds a lock on its staging for as long as it lives, so
// what is locked is never touched. A writer that died part way through putting several files in
// place left the earlier files in its staging folder with a list of where each belongs: they
// are put back first, and a folder whose earlier files cannot all be put back is kept.
void RemoveStaleStaging(const std::string& folder);

// True when `target` is a database connection string ("PG:...", "postgresql://...", in any
// case) rather than a file name. Given where a file is wanted it would become a file named after
// it, password and all; "./PG:x" names such a file if one is really meant.
bool IsConnectionString(std::string_view target);

// True when the path names the file this process's standard output is (say /dev/stdout, or the
// file the shell redirected it to).
bool NamesStandardOutput(const std::string& path);

// Equal for two paths exactly when they name one file: the file's own identity where it exists
// (hard links, symbolic links, other spellings), else the absolute path with the links of its
// folders resolved.
std::string FileIdentity(const std::string& path);
// The identity of the file standard output writes to; empty when it has none.
std::string StandardOutputIdentity();

// True when both paths name the same existing file (also through links).
bool SameFile(const std::string& a, const std::string& b);

// True for the names of standard output: "-", and a path that names the file standard output
// is (/dev/stdout, or the file the shell redirected it to), pipe or file alike.
bool IsStandardOutput(const std::string& target);

// Where one of an output's files is one of the inputs: which input, and which of the output's
// files (0 the main one, else a companion, in the order of TargetFiles).
struct InputClash {
  size_t input = 0;
  size_t file = 0;
  std::string fileName;  // as TargetFiles names it; "standard output" for standard output
};
// The first of `inputs` that the output `target` (with its companions) would replace. A file is
// the same file by device and inode, whatever the path, links or spelling; standard output
// (IsStandardOutput) is compared by the file it writes to. Inputs that do not exist clash with
// nothing.
std::optional<InputClash> FindInputAmongOutputs(const std::string& target, const TargetRules& rules,
                                                std::span<const std::string> inputs);

// The inputs with every log given earlier under any path (the same device and inode: a second
// spelling, a link) left out; each one left out is added to `repeats` as {its path, the path it
// was first given under}. Inputs that cannot be looked at stay, for the run to report.
std::vector<std::string> WithoutRepeatedInputs(
    const std::vector<std::string>& inputs,
    std::vector<std::pair<std::string, std::string>>* repeats = nullptr);

class OutputTarget {
 public:
  OutputTarget() = default;
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Works out the files of the target and refuses it when one of them cannot be replaced. On
  // failure Error() holds the system's reason (or ours) without any path.
  bool Resolve(const std::string& path, const TargetRules& rules);
  // An existing device or FIFO, written in place (only where the rules allow it).
  bool InPlace() const { return inPlace_; }
  bool InPlaceFifo() const { return fifo_; }
  // The main file's path after links: the file that gets the output.
  const std::string& FinalPath() const { return files_.empty() ? empty_ : files_[0].final; }

  // One file written as a stream: an unnamed file in the target's folder where the file system
  // has them (nothing to clean up after any ending), else a short locked `.orvane-*.part` name.
  // Returns its descriptor, owned by the target; -1 with Error() on failure.
  int StageStream();
  // A locked `.orvane-*.part` folder beside the target, for writers that make named files.
  // `mainName` is the name the writer gives the main file there; companions are recognised by
  // its stem and their extensions in any case.
  bool StageFolder(const std::string& mainName);
  // The main file's path in the staging folder.
  std::string StagedMain() const;
  // The staging folder, without a trailing slash.
  const std::string& StagingFolder() const { return folder_; }

  // Puts every staged file in place, data flushed to disk first. A stop seen before the first
  // rename abandons the output (Stopped() then); after it the commit goes through. Until the
  // last rename the old files can be restored, and on any failure part way they are; after a
  // kill part way the next run into the folder restores them (RemoveStaleStaging). Several
  // files are put in place under a lock on the target's folder, so two runs committing one
  // output at once leave one run's whole set, never a mix.
  bool Commit(const std::atomic<bool>* stop = nullptr);
  // Drops whatever was staged; the target is left as it was.
  void Abort();
  const std::string& Error() const { return error_; }
  bool Stopped() const { return stopped_; }

 private:
  struct File {
    std::string final;   // where it goes, after links
    std::string suffix;  // "" for the main file, else the companion's extension in lower case
    bool exists = false;
    mode_t mode = 0;  // of the file it replaces
  };
  bool Fail(const std::string& reason);
  bool FailErrno();
  bool CommitStream(const std::atomic<bool>* stop);
  bool CommitFolder(const std::atomic<bool>* stop);
  bool LinkStream();
  void Clear();

  std::vector<File> files_;
  std::string dir_;  // the main file's folder
  bool inPlace_ = false;
  bool fifo_ = false;
  // Stream staging.
  int fd_ = -1;
  bool unnamed_ = false;
  std::string temp_;
  // Folder staging.
  int folderFd_ = -1;  // holds the lock
  std::string folder_;
  std::string mainName_;
  std::string error_;
  bool stopped_ = false;
  static inline const std::string empty_;
};

// The system's text for an error number; safe on any thread.
std::string ReasonOf(int error);

}  // namespace orvane
