// The steps the survey commands (`aps`, `coverage`, `report`) take alike: what they check before
// a log is read through, the staging of their outputs and the bar of their pass. One place, so a
// message or a refusal reads the same whichever command tells it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/target.h"
#include "survey/coverage_module.h"
#include "survey/log_walk.h"
#include "survey/markers.h"
#include "survey/requirements.h"

namespace orvane::cli {

class Console;

// Every log looked at before any is read through or written: kOk, or the highest status of
// those that are no readable log, each told.
int CheckInputs(const std::vector<std::string>& logs);

// --require read before any log is: kOk, or kUsage with the term that is none told.
int CheckRequirements(const std::string& text, std::vector<survey::Requirement>& requirements);

// --plan with its scale and origin, opened and placed through the coverage module before the
// logs are read: kOk, kUsage for a plan that cannot be read, or kFileError when the module
// cannot load (`making` then says what could not be made, such as "the report").
int CheckPlan(const std::string& path, double scale, const std::string& origin,
              std::string_view making, survey::PlanChoice& plan);

// A markers file read before its presses are looked for: kOk, or kUsage with its fault told.
int ReadMarkersFile(const std::string& path, survey::MarkerFile& file);

// --markers: reads the file and scans `logs` for its presses. kOk, or kUsage with the fault
// told (the file, its line, a marker no log records, no press at all); -1 when stopped.
int LoadMarkers(const std::string& path, const std::vector<std::string>& logs,
                const std::atomic<bool>* stop, survey::MarkerFile& file, survey::MarkerScan& scan);

// The output's staging folder, made before the pass so that an output that cannot be written
// is told at once, not after gigabytes have been read; false once told.
bool StageOutput(OutputTarget& target, const std::string& path, const TargetRules& rules);

// A file that goes out with the staged main one, named as it is with `extension`.
std::string StagedBeside(const OutputTarget& target, std::string_view extension);

// Puts the staged output in place: kOk, kFileError once told (the staging dropped), or -1 when
// a stop came first.
int CommitOutput(OutputTarget& target, const std::string& path, const std::atomic<bool>& stop);

// A survey command's log once walked, as an exit status, its failure told on the console with
// `tail` after the reason (what became of the output); a stop is no failure of the log's.
int WalkStatus(const survey::WalkResult& r, const std::string& input, Console& console,
               std::string_view tail = {});

// A log's percentage on the bar, drawn only when it changes.
class BarPercent {
 public:
  explicit BarPercent(Console& console) : console_(console) {}
  void Show(size_t index, int64_t done, int64_t total);
  // A log ended: the next one starts from nothing shown.
  void Reset() { shown_ = -1; }

 private:
  Console& console_;
  int shown_ = -1;
};

}  // namespace orvane::cli
