// A folder beside the target where a writer that produces named files (a workbook library, a
// GIS driver writing a table as several files) builds its output. Commit moves each file over
// its namesake beside the folder; Abort, or destruction without Commit, removes the folder and
// everything in it, so the targets stay as they were.
#pragma once

#include <string>
#include <vector>

namespace orvane {

class StagingDir {
 public:
  StagingDir() = default;
  ~StagingDir();
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;

  // Creates ".orvane-XXXXXX.part/" in the folder of `target`. False with Error() on failure.
  bool Create(const std::string& target);
  // The path inside the folder for a file to be named `fileName` at commit (a bare name).
  std::string PathFor(const std::string& fileName) const;
  // Renames every file in the folder into the target's folder, flushed to disk first, then
  // removes the folder. False with Error() on failure.
  bool Commit();
  void Abort();
  const std::string& Error() const { return error_; }
  // The target's folder ("." for a bare name).
  const std::string& TargetFolder() const { return folder_; }

 private:
  std::string folder_;
  std::string path_;
  std::string error_;
};

}  // namespace orvane
