// orvane: the command line over the conversion core.
//
//   orvane types FILE
//   orvane convert FILE... [-o OUT | --output-dir DIR] [-f FORMAT] [-t SPEC]... [-d DELIM]
//                          [--no-titles] [--eol crlf|lf] [--layer TABLE] [-j N] [-q]
//   orvane aps FILE... [-o OUT] [-f FORMAT] [-d DELIM] [--no-titles] [--eol crlf|lf] [-q]
//   orvane coverage FILE... -o MAP.tif [--ap ADDRESS | --ssid NAME] [--cell M] [--radius M] [--site
//   N] [--metric M[,M...]] [--threshold DBM] [--statistic max|median|p10] [--require LIST
//   [--grid M]] [-q]
//   orvane report FILE... -o SITE.html [--pdf SITE.pdf] [--metric M,...] [--require LIST]
//                 [--baseline OLD...] [--markers M]
//                 [--plan P [--plan-scale S] [--plan-origin X,Y]] [--network NAME]... [-q]
//
// Exit status: 0 success, 2 usage error, 3 not a log of a known receiver, 4 input or output
// failure, 128 + the signal when interrupted (130 for SIGINT, 143 for SIGTERM). With several
// inputs every one is attempted and the highest status wins.
//
// options: the words and their checks; plan: where each output goes; commands (types.cpp,
// convert.cpp): the work; console: messages and progress; pool: the workers; cancellation: the
// interrupts.
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/options.h"

int main(int argc, char** argv) {
  using namespace orvane;
  // Past a file-size limit a write fails like on a full disk, instead of killing the process
  // with its temporary files.
  platform::KeepRunningPastFileSizeLimit();
  cli::Command command;
  if (std::optional<int> done = cli::ParseCommandLine(argc, argv, command)) return *done;
  if (command.types) return cli::Types(command.typesFile);
  // A log given twice would be counted, stored or converted twice.
  for (std::vector<std::string>* inputs :
       {&command.apTable.inputs, &command.coverageOptions.inputs, &command.convert.inputs,
        &command.reportOptions.inputs, &command.reportOptions.baseline})
    if (!inputs->empty()) *inputs = cli::EachLogOnce(*inputs);
  if (command.aps) return cli::Aps(command.apTable);
  if (command.coverage) return cli::Coverage(command.coverageOptions);
  if (command.report) return cli::Report(command.reportOptions);
  return cli::Convert(command.convert);
}
