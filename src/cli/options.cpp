/*
 * Builds the CLI11 parser whose options write straight into a Command, runs it, then settles what
 * CLI11 cannot express. Help texts and accepted keys come from the format and delimiter tables, so
 * a new table row reaches both. ParseCommandLine judges words one by one; whether they suit the
 * chosen output format is left to CheckFormatOptions, which relies on the "given" flags set after
 * the parse. Both write their own message before returning a status, so a caller has only to pass
 * the status on.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "core/target.h"
#include "core/vocabulary.h"
#include "readers/registry.h"
#include "survey/ap_rows.h"

namespace orvane::cli {

namespace {

// The names --delimiter accepts are copied from the table DelimiterChar falls back on, so the
// check has no second list to keep in step.
std::vector<std::string> DelimiterKeys() {
  std::vector<std::string> keys;
  for (const DelimiterName& d : kDelimiterNames) keys.emplace_back(d.key);
  return keys;
}

}  // namespace

namespace {

// The keys of the formats that have `capability`, in the table's order.
std::string KeysWith(bool OutputFormatInfo::*capability, const char* separator) {
  // The separator goes in front of each key but the first, so nothing trails: two matching keys a
  // and b with " or " give "a or b". No match gives an empty string, which would leave a gap in
  // the help text built from it.
  std::string keys;
  for (const OutputFormatInfo& f : OutputFormats())
    if (f.*capability) keys.append(keys.empty() ? "" : separator).append(f.key);
  return keys;
}

// Every format's key with its note: "text (delimited text), csv, xlsx (Excel), ...".
std::string FormatList() {
  std::string list;
  for (const OutputFormatInfo& f : OutputFormats()) {
    list.append(list.empty() ? "" : ", ").append(f.key);
    // A format without a note gets its bare key, with no empty brackets after it.
    if (!f.help.empty()) list.append(" (").append(f.help).append(")");
  }
  return list;
}

}  // namespace

// Options are bound by reference to the fields of `command`, so parsing fills it in place and a
// usage error can leave it partly filled: use it only when nothing is returned. Fields of the
// subcommands that were not named keep their initial values.
std::optional<int> ParseCommandLine(int argc, char** argv, Command& command) {
  CLI::App app{"Converts WLAN survey receiver logs into delimited text.", "orvane"};
  app.set_version_flag("--version", std::string("orvane ") + ORVANE_VERSION);
  // Exactly one subcommand must be given. The flags set after the parse rest on this: Command has
  // none for convert, which is meant when the other four are false.
  app.require_subcommand(1);

  std::string formats = "Log formats:";
  for (const LogFormat* f : Formats())
    formats.append("\n  ").append(f->description).append(" (").append(f->pattern).append(")");
  app.footer(formats);

  auto* types = app.add_subcommand("types", "List a log's product, data types and fields");
  types->add_option("FILE", command.typesFile, "The log file")->required();

  // A reference, not a copy: the options below and the "given" flags after the parse must land in
  // `command` itself.
  ConvertOptions& o = command.convert;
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
  // One list of keys serves the --format check of both convert and aps. It is built from the
  // table, so a key that passes is one of the table's own, and the fall-back to text in
  // ConvertOptions::Format() is not what decides a parsed command.
  std::vector<std::string> formatKeys;
  for (const OutputFormatInfo& f : OutputFormats()) formatKeys.emplace_back(f.key);
  // capture_default_str() copies the field's value at this moment into the help, so the default
  // shown is the initialiser in ConvertOptions and needs no second mention here.
  convert->add_option("-f,--format", o.format, "Output format: " + FormatList())
      ->check(CLI::IsMember(formatKeys))
      ->capture_default_str();
  // The option is kept so that its count can be asked after the parse: the field starts as
  // "comma", and its value alone cannot tell a typed comma from the default.
  auto* delimiterOption =
      convert
          ->add_option("-d,--delimiter", o.delimiter,
                       "Field delimiter (" + KeysWith(&OutputFormatInfo::delimiter, ", ") + ")")
          ->check(CLI::IsMember(DelimiterKeys()))
          ->capture_default_str();
  convert->add_flag(
      "--no-titles", o.noTitles,
      "Leave out the field titles (" + KeysWith(&OutputFormatInfo::titles, ", ") + ")");
  auto* eolOption =
      convert
          ->add_option("--eol", o.eol, "Line ends (" + KeysWith(&OutputFormatInfo::eol, ", ") + ")")
          ->check(CLI::IsMember({"crlf", "lf"}))
          ->capture_default_str();
  convert->add_option("--layer", o.layer,
                      "Table the " + KeysWith(&OutputFormatInfo::appends, " or ") +
                          " format appends to (default: orvane_lines)");
  // Zero in the field stands for "not given", which is why the check refuses it as a typed value.
  convert->add_option("-j,--jobs", o.jobs, "Inputs converted at once (default: cores)")
      ->check(CLI::Validator(
          [](std::string& text) {
            // strtol gives 0 for text that starts with no number, so "abc" is refused with the
            // same message as "0" and "-2".
            long n = std::strtol(text.c_str(), nullptr, 10);
            return n >= 1 ? std::string() : std::string("must be at least 1");
          },
          "N"));
  convert->add_option("--markers", o.markers,
                      "Markers file (CSV: marker,x,y[,latitude,longitude]): where the receiver "
                      "was at each marker press, the lines between two presses without a GPS "
                      "fix placed on the straight line between them (not for the text output)");
  convert->add_flag("-q,--quiet", o.quiet, "No progress bar");

  // The same struct as convert's, so the format rules in CheckFormatOptions can judge either.
  // Words that aps does not offer, such as --layer, --type and --output-dir, stay empty here and
  // pass those rules.
  ConvertOptions& a = command.apTable;
  auto* aps = app.add_subcommand(
      "aps", "List the access points heard over the logs, with an estimate of where each stands");
  aps->add_option("FILE", a.inputs, "Log files")->required();
  aps->add_option("-o,--output", a.output,
                  "Output (default: standard output, for the formats that can be written there)");
  aps->add_option("-f,--format", a.format, "Output format: " + FormatList())
      ->check(CLI::IsMember(formatKeys))
      ->capture_default_str();
  // aps needs option pointers of its own: convert's count stays 0 when aps is the command run.
  auto* apsDelimiter =
      aps->add_option("-d,--delimiter", a.delimiter,
                      "Field delimiter (" + KeysWith(&OutputFormatInfo::delimiter, ", ") + ")")
          ->check(CLI::IsMember(DelimiterKeys()))
          ->capture_default_str();
  aps->add_flag("--no-titles", a.noTitles,
                "Leave out the titles (" + KeysWith(&OutputFormatInfo::titles, ", ") + ")");
  auto* apsEol =
      aps->add_option("--eol", a.eol, "Line ends (" + KeysWith(&OutputFormatInfo::eol, ", ") + ")")
          ->check(CLI::IsMember({"crlf", "lf"}))
          ->capture_default_str();
  aps->add_option("--baseline", a.baseline,
                  "Logs of an earlier survey of the site: a last column, Change, says what "
                  "changed since (new, gone, moved, channel, privacy, name, unchanged)");
  aps->add_option("--markers", a.markers,
                  "Markers file (CSV: marker,x,y[,latitude,longitude]): where the receiver was "
                  "at each marker press, the records between two presses placed on the "
                  "straight line between them");
  aps->add_flag("-q,--quiet", a.quiet, "No progress bar");

  CoverageOptions& c = command.coverageOptions;
  auto* coverage = app.add_subcommand(
      "coverage", "Make a coverage map (GeoTIFF and PNG quick-look) of the logs' sightings");
  coverage->add_option("FILE", c.inputs, "Log files, one map of them all")->required();
  // Required, unlike the output of convert and aps: no name is derived from the logs for a map.
  coverage->add_option("-o,--output", c.output, "The GeoTIFF (MAP.tif; MAP.png beside it)")
      ->required();
  // An empty address or name would quietly give the map of every access point.
  const auto given = CLI::Validator(
      [](std::string& text) { return text.empty() ? std::string("must not be empty") : ""; }, "");
  // Kept for excludes() on the next option: one map shows one access point or one network, so
  // giving both --ap and --ssid is a usage error.
  auto* ap = coverage->add_option("--ap", c.ap, "One access point, by its address")->check(given);
  coverage->add_option("--ssid", c.ssid, "One network, by its name")->excludes(ap)->check(given);
  const auto positive = CLI::Validator(
      [](std::string& text) {
        // The whole text must be the number: "2.5" ends at the terminator and passes, "2.5m" stops
        // at the m and fails. Empty text converts to 0 and fails v > 0, as does "nan", while the
        // upper bound of 100000 also shuts out "inf".
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        return end && *end == 0 && v > 0 && v <= 1e5 ? std::string()
                                                     : std::string("must be a length in metres");
      },
      "METRES");
  // A plan's placement, as coverage and report read it.
  const auto pixelsPerMetre = CLI::Validator(
      [](std::string& text) {
        // As for lengths, but with no upper bound, so infinity has to be refused by name: "inf"
        // would pass v > 0.
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        return end && *end == 0 && v > 0 && std::isfinite(v)
                   ? std::string()
                   : std::string("must be a positive number of pixels per metre");
      },
      "PIXELS_PER_METRE");
  const auto planOrigin = CLI::Validator(
      [](std::string& text) {
        // The numbers are thrown away, since the option keeps the text. Checking with the shared
        // ParsePlanOrigin means that text accepted here parses again for whoever needs the two
        // values later.
        double x = 0, y = 0;
        return ParsePlanOrigin(text, x, y) ? std::string()
                                           : std::string("must be two numbers, PX,PY");
      },
      "PX,PY");
  // `positive` refuses a typed 0, so a 0 in the cell, radius or grid field still means that the
  // option was not given. PositiveNumber does the same for --site, whose 0 stands for the busiest
  // site.
  coverage->add_option("--cell", c.cell, "Cell size in metres (default: from the site's extent)")
      ->check(positive);
  coverage
      ->add_option("--radius", c.radius,
                   "Interpolation radius in metres (default: 10, or 3 cells if larger)")
      ->check(positive);
  coverage
      ->add_option("--site", c.site,
                   "Of logs walked at sites more than 5 km apart, the site to map (default: the "
                   "one with the most sightings)")
      ->check(CLI::PositiveNumber);
  // Kept so that --plan-scale and --plan-origin can need it: either of them without a plan is a
  // usage error, because there would be nothing to place.
  auto* plan = coverage->add_option(
      "--plan", c.plan,
      "A floor plan (PNG or JPEG) to draw the quick-look over: placed by --plan-scale and "
      "--plan-origin in the plan's metres, or by its georeference (a world file beside it, or a "
      "GeoTIFF)");
  plan->check(given)->type_name("IMAGE");
  coverage
      ->add_option("--plan-scale", c.planScale,
                   "The plan's pixels per metre (with --plan, not georeferenced)")
      ->check(pixelsPerMetre)
      ->needs(plan);
  coverage
      ->add_option("--plan-origin", c.planOrigin,
                   "The plan's point at x = 0, y = 0, in pixels from its top left corner (y up; "
                   "default: its bottom left corner)")
      ->check(planOrigin)
      ->needs(plan);
  coverage->add_option("--markers", c.markers,
                       "Markers file (CSV: marker,x,y,latitude,longitude): where the receiver "
                       "was at each marker press, the records between two presses placed on the "
                       "straight line between them");
  // Only emptiness is checked here, not the metric names: a misspelt name passes the parse. The
  // option is kept because --threshold is tested against it afterwards.
  auto* metric =
      coverage
          ->add_option("--metric", c.metrics,
                       "The quantities to map, one band each, in order: best, second, third, "
                       "count, channel, overlap, sir, rate, per (default: best, as RSSI)")
          ->type_name("M[,M...]")
          ->check(given);
  // With --metric or --require: CLI11 says what an option needs as all of a list, not one of it.
  auto* threshold = coverage
                        ->add_option("--threshold", c.threshold,
                                     "The level an access point counts from for count (--metric "
                                     "count, or count in --require), in dBm (default: -75)")
                        ->check(CLI::Range(-150, 0));
  // No default is captured, so the field stays empty when the option is absent, and the help
  // states the default in words instead.
  coverage
      ->add_option("--statistic", c.statistic,
                   "Of an access point's sightings in one square, the level mapped: max, "
                   "median or p10 (default: max)")
      ->check(CLI::IsMember({"max", "median", "p10"}));
  auto* require =
      coverage
          ->add_option("--require", c.require,
                       "Requirements each cell is judged by, METRIC OP NUMBER[,...] with OP one "
                       "of >= <= > < = (such as \"best>=-67,second>=-75,sir>=25,overlap<=2\"): "
                       "a pass band (1 pass, 0 fail), their tiles beside the map (MAP.gpkg) and "
                       "the share of the walked area that passes")
          ->type_name("LIST")
          ->check(given);
  // --grid sets the side of the tiles that --require produces, so it is refused without it.
  coverage
      ->add_option("--grid", c.grid,
                   "The side of the requirements' tiles in metres, in whole cells (default: 5)")
      ->check(positive)
      ->needs(require);
  coverage->add_flag("-q,--quiet", c.quiet, "No progress bar");

  ReportOptions& r = command.reportOptions;
  auto* report = app.add_subcommand(
      "report",
      "Make the survey report of the logs: one HTML file (and a PDF) with the maps, "
      "the access points, the channel plan, findings, data quality and provenance");
  report->add_option("FILE", r.inputs, "Log files, one report of them all")->required();
  report->add_option("-o,--output", r.output, "The report (SITE.html)")->required();
  report->add_option("--pdf", r.pdf, "The same report as a PDF (SITE.pdf)")->check(given);
  report->add_option("--baseline", r.baseline,
                     "Logs of an earlier survey of the site: the inventory says what changed");
  report->add_option("--markers", r.markers,
                     "Markers file (CSV: marker,x,y[,latitude,longitude]): where the receiver was "
                     "at each marker press, the records between two presses placed on the "
                     "straight line between them");
  // The report has its own --plan to be needed by its scale and origin. Coverage's would count as
  // missing in a report run, and the two options would then be refused even with a plan given.
  auto* reportPlan = report->add_option(
      "--plan", r.plan,
      "A floor plan (PNG or JPEG) to draw the maps over: placed by --plan-scale and "
      "--plan-origin in the plan's metres, or by its georeference");
  reportPlan->check(given)->type_name("IMAGE");
  report
      ->add_option("--plan-scale", r.planScale,
                   "The plan's pixels per metre (with --plan, not georeferenced)")
      ->check(pixelsPerMetre)
      ->needs(reportPlan);
  report
      ->add_option("--plan-origin", r.planOrigin,
                   "The plan's point at x = 0, y = 0, in pixels from its top left corner (y up; "
                   "default: its bottom left corner)")
      ->check(planOrigin)
      ->needs(reportPlan);
  // Each name goes through the check on its own, so one empty name among several is enough to
  // refuse the command.
  report
      ->add_option("--network", r.networks,
                   "A network to map on its own, by its name; repeat for more (default: the "
                   "three most heard)")
      ->check(given);
  report
      ->add_option("--metric", r.metrics,
                   "The maps after the best server's, as coverage's --metric names them: second, "
                   "third, count, channel, overlap, sir, rate, per (default: second,count,overlap)")
      ->check(given);
  report
      ->add_option("--require", r.require,
                   "Requirements the best server's map is judged by, such as "
                   "\"best>=-67,second>=-75,overlap<=2\": the share of the walked area that "
                   "passes each, and a finding for each that fails")
      ->check(given);
  report->add_flag("-q,--quiet", r.quiet, "No progress bar");

  // Runs before the parse so that a mistyped command is answered with the list of real ones. A
  // first word starting with '-' (--help, --version) and an empty command line are left to CLI11.
  if (argc > 1 && argv[1][0] != '-') {
    std::string names;
    bool known = false;
    const auto all = [](const CLI::App*) { return true; };
    // The filter that accepts everything matters: without one, get_subcommands() returns the
    // subcommands already parsed, and at this point there are none. as_const selects the overload
    // that hands out const pointers.
    for (const CLI::App* sub : std::as_const(app).get_subcommands(all)) {
      names.append(names.empty() ? "" : ", ").append(sub->get_name());
      known = known || sub->get_name() == argv[1];
    }
    if (!known) {
      std::fprintf(stderr, "orvane: unknown command '%s' (the commands are: %s)\n", argv[1],
                   names.c_str());
      return kUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    int status = app.exit(e);
    return status != 0 ? status : FinishStandardOutput();
  } catch (const CLI::ParseError& e) {
    // exit() is called for its message alone. CLI11's own error codes are dropped, so that a parse
    // error gives the same status as the checks made by hand.
    app.exit(e);
    return kUsage;
  }
  command.types = types->parsed();
  command.aps = aps->parsed();
  command.coverage = coverage->parsed();
  command.report = report->parsed();
  // The count is tested, not the value, because the field holds -75 even when nothing was typed.
  // --threshold -80 alone stops here; with either of the other two options present it goes on,
  // whatever that option lists.
  if (command.coverage && threshold->count() > 0 && metric->count() == 0 && require->count() == 0) {
    std::fprintf(stderr,
                 "--threshold requires --metric or --require\nRun with --help for more "
                 "information.\n");
    return kUsage;
  }
  // These fields start as "comma" and "crlf", so CheckFormatOptions needs to be told whether they
  // were typed. --no-titles and --layer need no such flag: their initial false and empty already
  // mean "not given".
  o.delimiterGiven = delimiterOption->count() > 0;
  o.eolGiven = eolOption->count() > 0;
  a.delimiterGiven = apsDelimiter->count() > 0;
  a.eolGiven = apsEol->count() > 0;
  return std::nullopt;
}

bool ParsePlanOrigin(const std::string& text, double& x, double& y) {
  int used = 0;
  // %n stores how many characters were read and is not counted in the result, hence 2. The spaces
  // in the pattern allow blanks around both numbers. x and y may be written even on failure: "3,b"
  // sets x to 3 and returns false.
  if (std::sscanf(text.c_str(), " %lf , %lf %n", &x, &y, &used) != 2) return false;
  // Everything must have been used up: "12, 30" reads 6 of 6 characters and passes, "5,6,7" reads
  // 3 of 5 and fails. The finite test is needed because %lf also accepts "inf" and "nan".
  return static_cast<size_t>(used) == text.size() && std::isfinite(x) && std::isfinite(y);
}

// The checks run in order and the first that fails writes the one message and decides the status.
// Later checks lean on earlier ones, so keep the order when adding to them.
int CheckFormatOptions(const ConvertOptions& o) {
  const OutputFormatInfo& f = o.Info();
  auto refuse = [&](const char* option) {
    std::fprintf(stderr, "orvane: %s does not apply to the %s format\n", option,
                 std::string(f.key).c_str());
    return kUsage;
  };
  if (o.delimiterGiven && !f.delimiter) return refuse("--delimiter");
  if (o.noTitles && !f.titles) return refuse("--no-titles");
  if (o.eolGiven && !f.eol) return refuse("--eol");
  if (!o.layer.empty() && !f.appends) return refuse("--layer");
  // A format written from what the records were, not from lines, has no fields to choose.
  if (!o.types.empty() && f.from != WrittenFrom::kLines) return refuse("--type");
  if (f.database && !o.baseline.empty()) {
    std::fprintf(stderr,
                 "orvane: --baseline does not apply to the %s format: the database makes its "
                 "access-point table itself, from every log stored\n",
                 std::string(f.key).c_str());
    return kUsage;
  }
  // A connection string with a file format would become a file named after it, password and all.
  if (const std::string why = TargetMismatch(o.Format(), o.output); !why.empty()) {
    // The refused text may be a connection string, so it is printed only after passing through
    // WithoutPasswords.
    std::fprintf(stderr, "orvane: refusing output %s: %s\n",
                 Quoted(WithoutPasswords(o.output)).c_str(), why.c_str());
    return kUsage;
  }
  // Comes before ConnectionProblem, so that a missing -o gets a message with an example and the
  // check below sees text that is not empty.
  if (f.database && o.output.empty()) {
    std::fprintf(stderr,
                 "orvane: the %s format needs -o with a connection string, such as "
                 "-o \"PG:dbname=survey host=db.example\"\n",
                 std::string(f.key).c_str());
    return kUsage;
  }
  // Refused because it would have no effect: PlanOutputs lets -o win over the folder, and for a
  // database it returns before creating one.
  if (f.database && !o.outputDir.empty()) return refuse("--output-dir");
  if (f.database) {
    if (const std::string problem = ConnectionProblem(o.output); !problem.empty()) {
      std::fprintf(stderr, "orvane: -o: %s\n", problem.c_str());
      return kUsage;
    }
  }
  if (f.appends && !o.layer.empty()) {
    // Two stages share one message: the reserved names are looked at only if the name itself
    // raised no problem, so the first reason found is the one shown. An empty layer skips both and
    // leaves the default table.
    std::string problem = TableNameProblem(o.layer);
    // Lines added to the survey products' tables would be taken for sightings.
    static constexpr std::string_view kProducts[] = {survey::kSightingsTable, survey::kApTable,
                                                     kStoredLogsTable};
    if (problem.empty()) problem = ReservedTableProblem(o.layer, kProducts);
    if (!problem.empty()) {
      std::fprintf(stderr, "orvane: --layer: %s\n", problem.c_str());
      return kUsage;
    }
  }
  // Only an output that was named is judged: an empty one passes here.
  if (!f.standardOutput && !o.output.empty() && IsStandardOutput(o.output)) {
    std::fprintf(stderr, "orvane: the %s format cannot be written to standard output\n",
                 std::string(f.key).c_str());
    return kUsage;
  }
  return kOk;
}

// An unknown name gives the character of the table's first row rather than an error. Names typed
// on the command line have already been held against the table's keys.
char DelimiterChar(const std::string& name) {
  const DelimiterName* delimiter = FindDelimiter(name);
  return delimiter ? delimiter->character : kDelimiterNames[0].character;
}

}  // namespace orvane::cli
