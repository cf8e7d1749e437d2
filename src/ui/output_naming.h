// The output target as the window names and checks it: the name it proposes for a log, the
// extension that follows the chosen format, the files an output is made of, and the outputs it
// refuses before anybody is asked whether to replace anything. No widget here: the window reads
// the Output field and shows what comes back.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/formats.h"

namespace orvane::ui {

// The output a log proposes, by the rule the command line follows.
QString DefaultOutput(const QString& input, OutputFormat format);

// `path` with a format's extension at its end (whatever its case) replaced by the extension of
// `format`; a name ending otherwise is the user's and stays as it is. The longest extension that
// ends it is the one replaced: "walk.wigle.csv" is a WiGLE name, not a CSV one.
QString WithFormatExtension(const QString& path, OutputFormat format);

// A path the save chooser returned, with the format's extension added when its name has none;
// `extended` says whether it was added.
QString WithExtensionIfNone(const QString& path, OutputFormat format, bool* extended);

// The file name a run writes for the Output field's text. The run reads "-" as standard output;
// in the window it is a file name like any other.
std::string OutputFileName(const QString& shown);

// The files an output to `fileName` writes, named as the output target names them (a MapInfo
// table's companions share its name and the case of its extension).
std::vector<std::filesystem::path> OutputFiles(const std::string& fileName, OutputFormat format);

// Whether any file of the output holds something to lose: only a regular file does; a pipe or a
// device is written, not replaced. A MapInfo table is its .tab file and the files beside it that
// share its name, replaced together: any of them existing is a table to lose.
bool OutputHoldsFiles(const std::string& fileName, OutputFormat format);

// Whether any file of the output exists, of whatever kind: what a run that writes nothing leaves
// is then "as it was" rather than nothing.
bool OutputExists(const std::string& fileName, OutputFormat format);

// Whether the output (any file of it) is the log itself, through whatever path or link.
bool NamesTheInput(const std::string& fileName, OutputFormat format, const std::string& input);

// Why the window will not write an output, said before anybody is asked anything.
struct OutputRefusal {
  std::string text;
  // Also the run's status line: the output would have destroyed the log, which the status line
  // says as it says how a run ended.
  bool statusLine = false;
};

// The refusal of an output to `fileName` in `format` from the log `input`, or nothing. A
// connection string with a file format would become a file named after it, password and all, so
// the text leaves the string out.
std::optional<OutputRefusal> RefuseOutput(const std::string& fileName, OutputFormat format,
                                          const std::string& input);

}  // namespace orvane::ui
