// orvane: the command line over the conversion core.
//
//   orvane types FILE
//   orvane convert FILE... [-o OUT | --output-dir DIR] [-f FORMAT] [-t SPEC]... [-d DELIM]
//                          [--no-titles] [--eol crlf|lf] [--layer TABLE] [-j N] [-q]
//
// Exit status: 0 success, 2 usage error, 3 not a log of a known receiver, 4 input or output
// failure, 128 + the signal when interrupted (130 for SIGINT, 143 for SIGTERM). With several
// inputs every one is attempted and the highest status wins.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "base/text.h"
#include "cli/type_choice.h"
#include "core/convert.h"
#include "core/file.h"
#include "core/target.h"
#include "core/vocabulary.h"
#include "export/formats.h"
#include "readers/registry.h"

namespace {

using namespace orvane;

constexpr int kOk = 0;
constexpr int kUsage = 2;
constexpr int kNotALog = 3;
constexpr int kFileError = 4;

constexpr const char* kNotValid = kNotAValidLog;

struct ConvertOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::string outputDir;
  std::vector<std::string> types;
  std::string delimiter = "comma";
  bool noTitles = false;
  std::string eol = "crlf";
  std::string format = "text";
  std::string layer;
  int jobs = 0;
  bool quiet = false;
  bool delimiterGiven = false;
  bool eolGiven = false;

  OutputFormat Format() const {
    const OutputFormatInfo* f = FindOutputFormat(format);
    return f ? f->format : OutputFormat::kText;
  }
};

// Messages from parallel conversions must not interleave mid-line.
class Console {
 public:
  void Error(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearBar();
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  // One bar for all inputs: the mean of their percentages.
  void Progress(size_t index, int percent) {
    std::lock_guard lock(mutex_);
    if (!bar_) return;
    percents_[index] = percent;
    int sum = 0;
    for (int p : percents_) sum += p;
    int mean = percents_.empty() ? 100 : sum / static_cast<int>(percents_.size());
    if (mean == shown_) return;
    shown_ = mean;
    constexpr int kWidth = 40;
    std::string bar(kWidth, ' ');
    std::fill_n(bar.begin(), mean * kWidth / 100, '#');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), mean);
    std::fflush(stderr);
    drawn_ = true;
  }
  void StartBar(size_t inputs, bool enabled) {
    bar_ = enabled;
    percents_.assign(inputs, 0);
  }
  void EndBar() {
    std::lock_guard lock(mutex_);
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
    bar_ = false;
  }

 private:
  void ClearBar() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    shown_ = -1;
  }
  std::mutex mutex_;
  bool bar_ = false;
  bool drawn_ = false;
  int shown_ = -1;
  std::vector<int> percents_;
};

// Interrupts during a conversion (Ctrl-C, a service manager's stop, a closed terminal) stop the
// runs between records, so each drops its temporary file and leaves its target as it was.
class Cancellation {
 public:
  // Before any worker starts.
  void Start() {
    watch_.Start([this](int sig) {
      std::lock_guard lock(mutex_);
      signal_ = sig;
      for (DataConvert* run : runs_) run->RequestStop();
    });
  }
  // After every worker has ended.
  void Finish() { watch_.Finish(); }
  // A run registers before it starts; false once a signal came (the input is not started).
  bool Register(DataConvert* run) {
    std::lock_guard lock(mutex_);
    if (signal_ != 0) return false;
    runs_.push_back(run);
    return true;
  }
  void Unregister(DataConvert* run) {
    std::lock_guard lock(mutex_);
    runs_.erase(std::remove(runs_.begin(), runs_.end(), run), runs_.end());
  }
  int Signal() const {
    std::lock_guard lock(mutex_);
    return signal_;
  }

 private:
  platform::InterruptWatch watch_;
  mutable std::mutex mutex_;
  int signal_ = 0;
  std::vector<DataConvert*> runs_;
};

// A path as a message shows it: control characters (a newline or an escape sequence in a file
// name) are written as escapes, so a name can neither break a message's line nor steer the
// terminal.
std::string Shown(const std::string& path) {
  std::string text;
  text.reserve(path.size());
  for (unsigned char c : path) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      text += "\\x";
      AppendHexByte(text, c);
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::string Quoted(const std::string& path) {
  return "'" + Shown(path) + "'";
}

// One input and where its text goes.
struct Job {
  std::string input;
  std::string output;
};

// Works out every input's output before anything runs and refuses the whole batch when two
// inputs would write one output (usage error) or an output is any of the inputs (file error):
// whichever ran second would destroy what the first wrote, or the log itself.
int PlanOutputs(const ConvertOptions& o, std::vector<Job>& jobs) {
  namespace fs = std::filesystem;
  jobs.clear();
  for (const std::string& input : o.inputs) {
    std::string output;
    if (!o.output.empty())
      output = o.output;
    else if (!o.outputDir.empty())
      output = (fs::path(o.outputDir) / fs::path(input).filename()).string() +
               std::string(FormatInfo(o.Format()).extension);
    else
      output = DefaultOutputName(input, o.Format());
    jobs.push_back({input, output});
  }

  // A database takes every log into one table: no file to clash over or to destroy a log.
  if (FormatInfo(o.Format()).database) return kOk;

  // Every file an output is made of counts: a MapInfo table's .dat may be a log's name too.
  const TargetRules rules{.companions = FormatInfo(o.Format()).companions};
  std::map<std::string, size_t> byInput;
  for (size_t i = 0; i < jobs.size(); ++i) byInput.emplace(FileIdentity(jobs[i].input), i);
  const std::string stdoutKey = StandardOutputIdentity();
  const bool stdoutKnown = !stdoutKey.empty();
  for (const Job& job : jobs) {
    const bool toStdout = WritesToStandardOutput(job.output);
    if (toStdout && !stdoutKnown) continue;
    const std::vector<std::string> files =
        toStdout ? std::vector<std::string>{} : TargetFiles(job.output, rules);
    for (size_t f = 0; f < (toStdout ? 1 : files.size()); ++f) {
      auto hit = byInput.find(toStdout ? stdoutKey : FileIdentity(files[f]));
      if (hit == byInput.end()) continue;
      const std::string& victim = jobs[hit->second].input;
      std::string what = toStdout ? "standard output" : "output " + Quoted(job.output);
      if (f > 0) what += " (its file " + Quoted(files[f]) + ")";
      std::string whose = victim == job.input ? "it is the input file itself"
                                              : "it is the input file " + Quoted(victim);
      std::fprintf(stderr, "orvane: refusing to write %s: %s\n", what.c_str(), whose.c_str());
      return kFileError;
    }
  }

  std::map<std::string, size_t> byOutput;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (WritesToStandardOutput(jobs[i].output)) continue;
    for (const std::string& file : TargetFiles(jobs[i].output, rules)) {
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
    if (ec || !fs::is_directory(o.outputDir)) {
      std::fprintf(stderr, "orvane: cannot create output folder %s: %s\n",
                   Quoted(o.outputDir).c_str(), ec ? ec.message().c_str() : "Not a directory");
      return kFileError;
    }
  }
  return kOk;
}

// Options that mean nothing for the chosen format are refused rather than ignored: a user who
// asks for tabs in a workbook would otherwise never learn why there are none.
int CheckFormatOptions(const ConvertOptions& o) {
  const OutputFormatInfo& f = FormatInfo(o.Format());
  auto refuse = [&](const char* option) {
    std::fprintf(stderr, "orvane: %s does not apply to the %s format\n", option,
                 std::string(f.key).c_str());
    return kUsage;
  };
  if (o.delimiterGiven && !f.delimiter) return refuse("--delimiter");
  if (o.noTitles && !f.titles) return refuse("--no-titles");
  if (o.eolGiven && !f.eol) return refuse("--eol");
  if (!o.layer.empty() && !f.database) return refuse("--layer");
  // A connection string with a file format would become a file named after it, password and all.
  if (const std::string why = TargetMismatch(o.Format(), o.output); !why.empty()) {
    std::fprintf(stderr, "orvane: refusing output %s: %s\n",
                 Quoted(WithoutPasswords(o.output)).c_str(), why.c_str());
    return kUsage;
  }
  if (f.database && o.output.empty()) {
    std::fprintf(stderr,
                 "orvane: the %s format needs -o with a connection string, such as "
                 "-o \"PG:dbname=survey host=db.example\"\n",
                 std::string(f.key).c_str());
    return kUsage;
  }
  if (f.database && !o.outputDir.empty()) return refuse("--output-dir");
  if (f.database && !o.layer.empty()) {
    if (const std::string problem = TableNameProblem(o.layer); !problem.empty()) {
      std::fprintf(stderr, "orvane: --layer: %s\n", problem.c_str());
      return kUsage;
    }
  }
  if (!f.standardOutput && o.output == "-") {
    std::fprintf(stderr, "orvane: the %s format cannot be written to standard output\n",
                 std::string(f.key).c_str());
    return kUsage;
  }
  return kOk;
}

char DelimiterChar(const std::string& name) {
  const DelimiterName* delimiter = FindDelimiter(name);
  return delimiter ? delimiter->character : kDelimiterNames[0].character;
}

// Standard output that cannot take what was written (a full disk, a closed pipe) fails the
// command: a script must not take a cut listing for a whole one.
int FinishStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::string reason = SystemReason();
    std::fprintf(stderr, "orvane: cannot write standard output: %s\n", reason.c_str());
    return kFileError;
  }
  return kOk;
}

int Types(const std::string& path) {
  std::string reason;
  auto found = IdentifyLog(path, &reason);
  if (!found) {
    if (!reason.empty()) {
      std::fprintf(stderr, "orvane: cannot read input %s: %s\n", Quoted(path).c_str(),
                   reason.c_str());
      return kFileError;
    }
    std::fprintf(stderr, "%s\n", kNotValid);
    return kNotALog;
  }
  Product& p = *found->product;
  std::string out = found->label + "\n";
  for (int t = 0; t < p.TypeCount(); ++t) {
    out += std::to_string(t) + "\t" + p.TypeName(t) + "\n";
    for (int f = 0; f < p.FieldCount(t); ++f)
      out += "\t" + std::to_string(f) + "\t" + p.FieldName(t, f) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return FinishStandardOutput();
}

int ConvertOne(const ConvertOptions& o, const Job& job, size_t index, Console& console,
               Cancellation& cancellation) {
  const std::string& input = job.input;
  const std::string& output = job.output;
  const std::string prefix = o.inputs.size() > 1 ? Shown(input) + ": " : "";
  std::string reason;
  auto found = IdentifyLog(input, &reason);
  if (!found) {
    // Only a file that could be read and that no reader claims is "not a log"; a missing or
    // failing one is the file's problem, with the system's reason.
    if (!reason.empty()) {
      console.Error("orvane: cannot read input " + Quoted(input) + ": " + reason);
      return kFileError;
    }
    console.Error(prefix + kNotValid);
    return kNotALog;
  }
  std::shared_ptr<Product> product = std::move(found->product);
  std::string error;
  if (!ApplySelection(*product, o.types, error)) {
    console.Error("orvane: " + prefix + error);
    return kUsage;
  }
  // Said before an empty output replaces anything.
  if (std::string none = product->NoLineReason(product->CurrentSelection()); !none.empty()) {
    console.Error("orvane: " + Quoted(input) + ": nothing to convert: " + none);
    return kUsage;
  }
  // A connection string may hold a password: messages show it without.
  const std::string shown = WithoutPasswords(output);
  RunSettings settings;
  settings.delimiter = DelimiterChar(o.delimiter);
  settings.titles = !o.noTitles;
  settings.crlf = o.eol == "crlf";
  settings.sink = MakeRowSink(o.Format());
  settings.layer = o.layer;
  DataConvert run(product, output, settings);
  if (!cancellation.Register(&run)) return 128 + cancellation.Signal();
  RunProgress progress;
  progress.update = [&](int percent) { console.Progress(index, percent); };
  RunResult r = run.Run(progress);
  cancellation.Unregister(&run);
  console.Progress(index, 100);
  switch (r.status) {
    case RunStatus::kComplete:
      if (r.unconvertedBytes > 0)
        console.Error("orvane: warning: " + Quoted(input) + ": the last " +
                      std::to_string(r.unconvertedBytes) +
                      " bytes were not converted: the log's data ends before the end of the file");
      if (r.linesLeftOut > 0)
        console.Error("orvane: warning: " + Quoted(input) + ": " + std::to_string(r.linesLeftOut) +
                      " lines before the first GPS fix were left out: the " +
                      std::string(FormatInfo(o.Format()).key) + " format holds points only");
      if (r.noPosition)
        console.Error("orvane: warning: " + Quoted(input) +
                      ": no line had a GPS position: the layer holds no point");
      return kOk;
    case RunStatus::kCancelled:
      return 128 + cancellation.Signal();
    case RunStatus::kNoProduct:
      console.Error(prefix + kNotValid);
      return kNotALog;
    case RunStatus::kInputNotOpened:
      console.Error("orvane: cannot open input " + Quoted(input) + ": " + r.reason);
      return kFileError;
    case RunStatus::kOutputIsInput:
      console.Error("orvane: refusing to write output " + Quoted(shown) +
                    ": it is the input file itself");
      return kFileError;
    case RunStatus::kOutputNotCreated:
      console.Error("orvane: cannot create output " + Quoted(shown) + ": " + r.reason);
      return kFileError;
    case RunStatus::kWriteFailed:
      console.Error("orvane: cannot write output " + Quoted(shown) + ": " + r.reason);
      return kFileError;
    case RunStatus::kReadFailed:
      console.Error("orvane: cannot read input " + Quoted(input) + ": " + r.reason +
                    "; the output was left as it was");
      return kFileError;
    case RunStatus::kNoResources:
    case RunStatus::kFailed:
      console.Error("orvane: cannot convert " + Quoted(input) + ": " + r.reason);
      return kFileError;
  }
  return kFileError;
}

int Convert(ConvertOptions& o) {
  if (!o.output.empty() && o.inputs.size() > 1 && !FormatInfo(o.Format()).database) {
    std::fprintf(stderr, "orvane: -o takes one input only (%zu given)\n", o.inputs.size());
    return kUsage;
  }
  if (!o.output.empty() && !o.outputDir.empty()) {
    std::fprintf(stderr, "orvane: -o and --output-dir exclude each other\n");
    return kUsage;
  }
  if (int checked = CheckFormatOptions(o); checked != kOk) return checked;
  std::vector<Job> jobs;
  if (int planned = PlanOutputs(o, jobs); planned != kOk) return planned;
  Console console;
  console.StartBar(o.inputs.size(), !o.quiet && platform::IsTerminal(stderr));
  size_t workers =
      o.jobs > 0 ? static_cast<size_t>(o.jobs) : std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, o.inputs.size());
  // Logs bound for one database table go in one after the other: two runs creating the table at
  // once would collide.
  if (FormatInfo(o.Format()).database) workers = 1;
  std::vector<int> status(o.inputs.size(), kOk);
  std::atomic<size_t> next{0};
  Cancellation cancellation;
  cancellation.Start();
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < o.inputs.size();) {
      // Memory that runs out outside a run (identification, the selection) ends this input
      // only; a run cleans up after itself.
      try {
        status[i] = ConvertOne(o, jobs[i], i, console, cancellation);
      } catch (const std::bad_alloc&) {
        console.Error("orvane: cannot convert " + Quoted(jobs[i].input) + ": out of memory");
        status[i] = kFileError;
      } catch (const std::exception& e) {
        console.Error("orvane: cannot convert " + Quoted(jobs[i].input) + ": " + e.what());
        status[i] = kFileError;
      }
    }
  };
  std::vector<std::thread> pool;
  for (size_t j = 1; j < workers; ++j) {
    // With no thread to spare the inputs are converted by fewer workers, at worst by this one.
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  for (auto& t : pool) t.join();
  cancellation.Finish();
  console.EndBar();
  // Interrupted: the shell's convention, 128 + the signal, whatever the other inputs did. A run
  // whose output was already in place when the signal came has succeeded, and says nothing of a
  // stop: only runs stopped before their commit, or never started, make it a stopped command.
  if (int sig = cancellation.Signal();
      sig != 0 && std::any_of(status.begin(), status.end(), [](int s) { return s >= 128; })) {
    console.Error("orvane: stopped by " + platform::InterruptWatch::Name(sig) +
                  "; unfinished outputs were left as they were");
    return 128 + sig;
  }
  return *std::max_element(status.begin(), status.end());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Converts WLAN survey receiver logs into delimited text.", "orvane"};
  app.set_version_flag("--version", std::string("orvane ") + ORVANE_VERSION);
  app.require_subcommand(1);

  std::string formats = "Log formats:";
  for (const LogFormat* f : Formats())
    formats.append("\n  ").append(f->description).append(" (").append(f->pattern).append(")");
  app.footer(formats);

  std::string typesFile;
  auto* types = app.add_subcommand("types", "List a log's product, data types and fields");
  types->add_option("FILE", typesFile, "The log file")->required();

  ConvertOptions o;
  auto* convert = app.add_subcommand("convert", "Convert logs into delimited text files");
  convert->add_option("FILE", o.inputs, "Log files")->required();
  convert->add_option("-o,--output", o.output,
                      "Output file (default: input with '.out' for its extension; "
                      "'-' for standard output); one input only");
  convert->add_option("--output-dir", o.outputDir,
                      "Folder for the outputs, each named after its whole input file name plus "
                      "'.out' (created when missing)");
  convert->add_option("-t,--type", o.types,
                      "TYPE or TYPE=F1,F2,... by name or 0-based index; repeat in output order "
                      "(default: every type and field)");
  std::vector<std::string> formatKeys;
  for (const OutputFormatInfo& f : OutputFormats()) formatKeys.emplace_back(f.key);
  convert
      ->add_option("-f,--format", o.format,
                   "Output format: text (delimited text), csv, xlsx (Excel), mapinfo (.tab), "
                   "geojson, kml, gpkg (GeoPackage), fgb (FlatGeobuf), postgis (-o \"PG:...\")")
      ->check(CLI::IsMember(formatKeys))
      ->capture_default_str();
  std::vector<std::string> delimiterKeys;
  for (const DelimiterName& d : kDelimiterNames) delimiterKeys.emplace_back(d.key);
  auto* delimiterOption =
      convert->add_option("-d,--delimiter", o.delimiter, "Field delimiter (text)")
          ->check(CLI::IsMember(delimiterKeys))
          ->capture_default_str();
  convert->add_flag("--no-titles", o.noTitles, "Leave out the field titles (text, csv, xlsx)");
  auto* eolOption = convert->add_option("--eol", o.eol, "Line ends (text, csv)")
                        ->check(CLI::IsMember({"crlf", "lf"}))
                        ->capture_default_str();
  convert->add_option("--layer", o.layer,
                      "Table the postgis format appends to (default: orvane_lines)");
  convert->add_option("-j,--jobs", o.jobs, "Inputs converted at once (default: cores)")
      ->check(CLI::Validator(
          [](std::string& text) {
            long n = std::strtol(text.c_str(), nullptr, 10);
            return n >= 1 ? std::string() : std::string("must be at least 1");
          },
          "N"));
  convert->add_flag("-q,--quiet", o.quiet, "No progress bar");

  if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "types" &&
      std::string(argv[1]) != "convert") {
    std::fprintf(stderr, "orvane: unknown command '%s' (the commands are: types, convert)\n",
                 argv[1]);
    return kUsage;
  }
  // Past a file-size limit a write fails like on a full disk, instead of killing the process
  // with its temporary files.
  platform::KeepRunningPastFileSizeLimit();
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    int status = app.exit(e);
    return status != 0 ? status : FinishStandardOutput();
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsage;
  }
  if (types->parsed()) return Types(typesFile);
  o.delimiterGiven = delimiterOption->count() > 0;
  o.eolGiven = eolOption->count() > 0;
  return Convert(o);
}
