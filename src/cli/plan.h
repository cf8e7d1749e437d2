// Where each input's output goes, worked out for the whole batch before anything runs.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace orvane::cli {

// One input and where its output goes.
struct Job {
  std::string input;
  std::string output;
};

// Names every input's output (-o, --output-dir or the default name) and refuses the whole batch
// when two inputs would write one output (usage error) or an output is any of the inputs (file
// error): whichever ran second would destroy what the first wrote, or the log itself. Creates
// the --output-dir folder. Returns the exit status, having written the message.
int PlanOutputs(const ConvertOptions& o, std::vector<Job>& jobs);

}  // namespace orvane::cli
