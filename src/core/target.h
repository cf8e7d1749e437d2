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
#include <span>
#include <string>
#include <string_view>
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

// Removes the staging folders and files of writers that are gone (a run ended by kill -9 or a
// power cut) from `folder`. A writer holds a lock on its staging for as long as it lives, so
// what is locked is never touched.
void RemoveStaleStaging(const std::string& folder);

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
  // last rename the old files can be restored, and on any failure part way they are.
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
