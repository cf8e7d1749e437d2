/*
 * Gives each input its output name, then tests the finished list: first against the inputs, then
 * its entries against each other. Files are compared by FileIdentity, companions included, not by
 * the spelling of their paths. The output folder is made last, so a refused batch leaves no new
 * folder behind.
 */
#include "cli/plan.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"

namespace orvane::cli {

int PlanOutputs(const ConvertOptions& o, std::vector<Job>& jobs) {
  namespace fs = std::filesystem;
  const OutputFormatInfo& format = o.Info();
  jobs.clear();
  for (const std::string& input : o.inputs) {
    std::string output;
    // -o wins over the folder. In a folder the format's extension is added to the whole file name,
    // so a.log and a.bin keep separate outputs where replacing the extension would merge them.
    if (!o.output.empty())
      output = o.output;
    else if (!o.outputDir.empty())
      output = (fs::path(o.outputDir) / fs::path(input).filename()).string() +
               std::string(format.extension);
    else
      output = DefaultOutputName(input, o.Format());
    jobs.push_back({input, output});
  }

  // A database takes every log into one table: no file to clash over or to destroy a log.
  if (format.database) return kOk;

  // Every file an output is made of counts: a MapInfo table's .dat may be a log's name too.
  const TargetRules rules{.companions = format.companions};
  for (const Job& job : jobs) {
    const bool toStdout = WritesToStandardOutput(job.output);
    const auto clash = FindInputAmongOutputs(toStdout ? "-" : job.output, rules, o.inputs);
    if (!clash) continue;
    const std::string& victim = o.inputs[clash->input];
    std::string what = toStdout ? "standard output" : "output " + Quoted(job.output);
    // File 0 is the output itself; a higher index is a companion, which the user never typed, so
    // the message names it.
    if (clash->file > 0) what += " (its file " + Quoted(clash->fileName) + ")";
    std::string whose = victim == job.input ? "it is the input file itself"
                                            : "it is the input file " + Quoted(victim);
    std::fprintf(stderr, "orvane: refusing to write %s: %s\n", what.c_str(), whose.c_str());
    return kFileError;
  }

  std::map<std::string, size_t> byOutput;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (WritesToStandardOutput(jobs[i].output)) continue;
    for (const std::string& file : TargetFiles(jobs[i].output, rules)) {
      // emplace keeps the first job that claimed a file. Meeting the same index again is no clash:
      // one job's own files may share an identity.
      auto [at, added] = byOutput.emplace(FileIdentity(file), i);
      if (!added && at->second != i) {
        std::fprintf(stderr,
                     "orvane: %s and %s would both write %s; use --output-dir DIR, which keeps "
                     "each log's extension in its output name\n",
                     Quoted(jobs[at->second].input).c_str(), Quoted(jobs[i].input).c_str(),
                     Quoted(file).c_str());
        return kUsage;
      }
    }
  }

  if (!o.outputDir.empty()) {
    std::error_code ec;
    fs::create_directories(o.outputDir, ec);
    // Without an error code, the path may still be something other than a folder, hence the second
    // test and its fixed message.
    if (ec || !fs::is_directory(o.outputDir)) {
      std::fprintf(stderr, "orvane: cannot create output folder %s: %s\n",
                   Quoted(o.outputDir).c_str(), ec ? ec.message().c_str() : "Not a directory");
      return kFileError;
    }
  }
  return kOk;
}

}  // namespace orvane::cli
