/*
 * Turns survey seconds into a log, flushing after each second until the requested size is reached;
 * a size of zero writes nothing, not even the header.
 */
#include "logbuild/vt3.h"

#include "logbuild/vantor_survey.h"
#include "synth/formats.h"

namespace orvane::synth {

bool WriteVT3(const Options& options, std::FILE* out, std::string& error) {
  logbuild::VT3Log log;
  log.header("2.05");
  logbuild::VantorSurvey survey(options.seed, true, options.walk);
  std::vector<logbuild::SurveyRecord> records;
  uint64_t written = 0;
  while (written < options.size) {
    records.clear();
    survey.NextSecond(records);
    for (const auto& r : records) {
      // Checked before each record, so the last one may overshoot: with size 100, a record added
      // at 95 still goes in whole.
      if (written + log.size() >= options.size) break;
      log.record(r.type, r.payload);
    }
    if (!Put(out, log.bytes().data(), log.size(), error)) return false;
    written += log.size();
    log = logbuild::VT3Log();
  }
  // Taken after the loop, when the survey has generated the whole last second, including records
  // cut off above.
  if (options.truth) *options.truth = survey.Truth();
  if (options.levels) *options.levels = survey.TruthLevels();
  return true;
}

}  // namespace orvane::synth
