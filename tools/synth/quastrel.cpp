/*
 * Builds a log one survey second at a time and writes out each batch, the header and version text
 * going with the first.
 */
#include "logbuild/quastrel.h"

#include "logbuild/vantor_survey.h"
#include "synth/formats.h"

namespace orvane::synth {

bool WriteQuastrel(const Options& options, std::FILE* out, std::string& error) {
  logbuild::QuastrelLog log;
  log.header("QUASTREL");
  const char version[] = "FW 2.31";
  // sizeof counts the terminating zero, so the payload is 8 bytes.
  log.record(logbuild::record::kText1,
             std::span(reinterpret_cast<const uint8_t*>(version), sizeof version));
  logbuild::VantorSurvey survey(options.seed, false, options.walk);
  std::vector<logbuild::SurveyRecord> records;
  uint64_t written = 0;
  while (written < options.size) {
    records.clear();
    survey.NextSecond(records);
    for (const auto& r : records) {
      if (written + log.size() >= options.size && written + log.size() > 0) break;
      log.record(r.type, r.payload);
    }
    if (!Put(out, log.bytes().data(), log.size(), error)) return false;
    written += log.size();
    // The fresh log gets no header, so the file has just one and size() counts only unwritten
    // bytes.
    log = logbuild::QuastrelLog();
  }
  if (options.truth) *options.truth = survey.Truth();
  if (options.levels) *options.levels = survey.TruthLevels();
  return true;
}

}  // namespace orvane::synth
