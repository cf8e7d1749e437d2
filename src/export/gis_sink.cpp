// GIS tables through GDAL/OGR (MapInfo, GeoJSON, KML, GeoPackage, FlatGeobuf): one point
// feature per output line (ogr_layer.h).
//
// Files are built in a staging folder beside the target, through a file handler that checks every
// write GDAL makes, and moved over the target (all of a table's files at once) only once GDAL has
// closed them and every write reached the disk, so a failed or stopped run leaves the target as
// it was.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "core/target.h"
#include "export/checked_files.h"
#include "export/fgb_index.h"
#include "export/gdal_errors.h"
#include "export/ogr_layer.h"
#include "export/plan_system.h"
#include "export/sinks.h"

namespace orvane {

namespace {

using namespace ogr;

// Beside a FlatGeobuf output: the layer without a point, as GDAL writes it with its index.
constexpr const char* kEmptyFgb = ".empty.fgb";
// GeoPackage commits its SQLite transaction this often: large enough that commits cost
// nothing, small enough that the journal stays small.
constexpr int64_t kFeaturesPerTransaction = 65536;
// The stream buffers of the pass that finishes a KML file.
constexpr size_t kFinishBuffer = size_t{1} << 20;

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The ISO 8601 UTC time of a GPS date ("07/27/2001", MM/DD/YYYY or MM/DD/YY) and time of day
// ("11:09:09"), or empty when they state none (a receiver yet to learn the date writes zeros).
std::string IsoTime(std::string_view date, std::string_view time) {
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  const auto number = [](std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty() && text.size() <= 4;
  };
  const auto parts = [&](std::string_view text, char sep, int& a, int& b, int& c) {
    const size_t first = text.find(sep), second = text.find(sep, first + 1);
    return first != std::string_view::npos && second != std::string_view::npos &&
           number(text.substr(0, first), a) &&
           number(text.substr(first + 1, second - first - 1), b) &&
           number(text.substr(second + 1), c);
  };
  if (!parts(TrimSpaces(date), '/', month, day, year) ||
      !parts(TrimSpaces(time), ':', hour, minute, second))
    return {};
  if (year < 100) year += year < 80 ? 2000 : 1900;  // the GPS started in 1980
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1980 || hour > 23 || minute > 59 ||
      second > 60)
    return {};
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute,
                second);
  return text;
}

class GisSink final : public LayerSink {
 public:
  explicit GisSink(const OutputFormatInfo& info) : LayerSink(info) {}
  ~GisSink() override { Abort(); }

  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override;
  bool Write(const Row& row, const Position& where) override;
  bool Commit() override;
  void Abort() override;
  std::span<const std::string_view> Companions() const override { return info_.companions; }

 private:
  std::string Reason() const override;
  OGRErr CreateFirstFeature() override;
  bool OpenFile(const std::string& target);
  bool AddColumns(std::span<const Column> columns);
  // Before the dataset closes: a layer that got no point at all still has its geometry type
  // and coordinate system.
  bool FinishPointlessLayer();
  // After it closes: the references GDAL's KML writer could not write, and the time stamps.
  bool FinishKml();
  bool HoldsMarks(std::string_view line) const;
  bool DeclareNumberType(std::string& out, std::string_view line) const;
  // After it closes: FlatGeobuf's spatial index and feature count.
  bool FinishFgb();
  // A placemark's name (the line's address, else its number) and its time, from the GPS date and
  // time of the line where it has them.
  void SetPlacemarkNameAndTime(const Row& row);

  OutputTarget target_;
  // Every file GDAL writes for a file target goes through it; a failed write shows here.
  WriteLedger ledger_;
  bool staged_ = false;
  bool toStdout_ = false;
  std::string stagedName_;     // the file GDAL writes in the staging folder
  std::string finalName_;      // its name at the target
  std::string userTarget_;     // the target as the user gave it, for messages
  std::string checkedFolder_;  // the staging folder as GDAL names it, for messages
  std::string stagingFolder_;  // the staging folder on disk, for messages
  bool kmlTimes_ = false;      // a KML placemark got a time stamp
  bool emptyFgb_ = false;      // the FlatGeobuf layer without a point was written beside the output
  // KML: the driver's own fields for a placemark's <name> and <description> (which carries its
  // time until FinishKml makes it a <TimeStamp>), and the value columns they are taken from.
  int nameField_ = -1;
  int whenField_ = -1;
  std::vector<int> addressColumns_;
  int dateColumn_ = -1;
  int timeColumn_ = -1;
};

std::string GisSink::Reason() const {
  // The system's reason for the write that failed first: what the driver says after it (a
  // table it could not find in a cut file) only follows from it.
  if (const int failed = ledger_.FirstError(); failed != 0) return ReasonOf(failed);
  std::string reason = OneLine(LastGdalMessage());
  // The user knows the output by the name given, not by the staging folder's.
  const std::string folder = userTarget_.rfind('/') == std::string::npos
                                 ? std::string()
                                 : userTarget_.substr(0, userTarget_.rfind('/') + 1);
  for (const std::string& staged : {checkedFolder_, stagingFolder_}) {
    if (staged.empty()) continue;
    for (size_t at; (at = reason.find(staged + "/")) != std::string::npos;)
      reason.replace(at, staged.size() + 1, folder);
  }
  return reason;
}

bool GisSink::Open(const std::string& target, std::span<const Column> columns,
                   const SinkOptions& options) {
  Abort();
  error_.clear();
  RegisterDrivers();
  QuietErrors quiet;
  DriverOption option(driver_);
  StartRun(columns, options);
  ledger_.Clear();
  kmlTimes_ = false;
  emptyFgb_ = false;
  if (options.planMetres && driver_.earthOnly) {
    error_ = "the " + std::string(info_.label) +
             " format holds places on the earth only, and these positions are a floor plan's "
             "metres: write GeoPackage, FlatGeobuf or MapInfo";
    return false;
  }
  if (!OpenFile(target)) return false;

  if (options.planMetres) {
    PlanMetresSystem(srs_);
  } else {
    srs_.importFromEPSG(4326);
  }
  srs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::string layerName = !options.layer.empty()
                                    ? options.layer
                                    : Stem(finalName_.empty() ? std::string("lines") : finalName_);
  const bool ok = CreateLayer(layerName.c_str());
  if (!ok) return false;
  if (!AddColumns(columns)) return false;

  feature_ = OGRFeature::CreateFeature(layer_->GetLayerDefn());
  point_ = std::make_unique<OGRPoint>();

  return !driver_.transactions || BeginTransaction();
}

bool GisSink::OpenFile(const std::string& target) {
  std::string path;
  if (target == "-") {
    if (!info_.standardOutput) {
      error_ = std::string(info_.label) + " cannot be written to standard output: give a file name";
      return false;
    }
    toStdout_ = true;
    path = "/vsistdout/";
  } else {
    if (target.empty()) {
      error_ = "no output name";
      return false;
    }
    if (std::string why = TargetMismatch(info_.format, target); !why.empty()) {
      error_ = why;
      return false;
    }
    userTarget_ = target;
    // Through a symbolic link, the file it names gets the output and the link stays; a table's
    // files all go beside the one the name leads to.
    if (!target_.Resolve(target, {.companions = info_.companions})) {
      error_ = target_.Error() == ReasonOf(EISDIR) ? target + " is a folder"
                                                   : target + ": " + target_.Error();
      return false;
    }
    finalName_ = BaseName(target_.FinalPath());
    stagedName_ = finalName_;
    const std::string extension(info_.extension);
    if (driver_.names == NameRule::kRefused) {
      if (!EndsWithNoCase(finalName_, extension)) {
        error_ = target + ": a " + std::string(info_.label) + "'s name ends in " + extension;
        return false;
      }
      // GDAL names the companions in its own case; the target puts each under the user's.
      stagedName_ = Stem(finalName_) + extension;
    }
    if (driver_.names == NameRule::kExtended && !EndsWithNoCase(finalName_, extension))
      stagedName_ = finalName_ + extension;
    if (!target_.StageFolder(stagedName_)) {
      error_ = "cannot write beside " + target + ": " + target_.Error();
      return false;
    }
    staged_ = true;
    std::error_code ec;
    stagingFolder_ = std::filesystem::absolute(target_.StagingFolder(), ec).string();
    checkedFolder_ =
        driver_.checksItsWrites ? stagingFolder_ : CheckedPath(stagingFolder_, ledger_);
    path = checkedFolder_ + "/" + stagedName_;
  }

  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_.name);
  if (!driver) {
    error_ = std::string("this build's GDAL has no ") + driver_.name + " driver";
    Abort();
    return false;
  }
  char** options = OptionList(driver_.datasetOptions);
  dataset_ = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, options);
  CSLDestroy(options);
  if (!dataset_) {
    Fail("cannot create " + (toStdout_ ? std::string("the output") : userTarget_));
    Abort();
    return false;
  }
  return true;
}

bool GisSink::AddColumns(std::span<const Column> columns) {
  // FlatGeobuf's index puts the features in spatial order: the line's number keeps the log's.
  std::vector<Column> all;
  if (driver_.lineNumbers) all.push_back({.title = "line_no", .kind = FieldKind::kInteger});
  const size_t own = all.size();
  all.insert(all.end(), columns.begin(), columns.end());
  const std::vector<std::string> names = UniqueColumnNames(all, driver_.maxName, true);
  std::vector<int> ownFields;
  // The pass after the close puts the columns' types back; standard output has none.
  numbersAsText_ = driver_.numbersAsText && staged_;
  if (!AddFields(all, own, names, false, ownFields)) return false;
  lineField_ = ownFields.empty() ? -1 : ownFields.front();
  nameField_ = whenField_ = dateColumn_ = timeColumn_ = -1;
  addressColumns_.clear();
  if (driver_.placemarks) {
    // The driver's Name and Description fields, unless a column of that name took one.
    const auto free = [&](const char* name) {
      const int index = layer_->GetLayerDefn()->GetFieldIndex(name);
      return std::find(fields_.begin(), fields_.end(), index) == fields_.end() ? index : -1;
    };
    nameField_ = free("Name");
    whenField_ = free("Description");
    // Each type that holds an address has its own column of them; a line fills one.
    for (size_t i = 0; i < columns.size(); ++i) {
      const int at = static_cast<int>(i);
      if (columns[i].role == Role::kBssid) addressColumns_.push_back(at);
      if (columns[i].role == Role::kDate && dateColumn_ < 0) dateColumn_ = at;
      if (columns[i].role == Role::kTime && timeColumn_ < 0) timeColumn_ = at;
    }
  }
  return true;
}

bool GisSink::Write(const Row& row, const Position& where) {
  QuietErrors quiet;
  if (!PutValues(row)) return false;
  if (driver_.placemarks && where.valid) SetPlacemarkNameAndTime(row);
  const int64_t before = lines_;
  if (!PutFeature(where)) return false;
  if (lines_ != before && inTransaction_ && lines_ % kFeaturesPerTransaction == 0) {
    // A commit stamps the tables with their change time.
    DriverOption option(driver_);
    if (dataset_->CommitTransaction() != OGRERR_NONE ||
        dataset_->StartTransaction() != OGRERR_NONE) {
      inTransaction_ = false;
      return Fail("cannot commit a transaction");
    }
  }
  return true;
}

OGRErr GisSink::CreateFirstFeature() {
  // The first feature makes the table: a GeoPackage stamps it with its change time.
  DriverOption option(driver_);
  return layer_->CreateFeature(feature_);
}

bool GisSink::FinishPointlessLayer() {
  if (points_ > 0 || !layer_) return true;
  if (driver_.probePoint) {
    // A table takes its geometry type and coordinate system from the objects of its .map: one
    // point is written and deleted again, which leaves the rows as they were (a deleted row is
    // no row to MapInfo or GDAL) and the table mappable.
    OGRFeature* probe = OGRFeature::CreateFeature(layer_->GetLayerDefn());
    probe->SetGeometryDirectly(new OGRPoint(0.0, 0.0));
    const bool ok = layer_->CreateFeature(probe) == OGRERR_NONE &&
                    layer_->DeleteFeature(probe->GetFID()) == OGRERR_NONE;
    OGRFeature::DestroyFeature(probe);
    return ok || Fail("cannot give the table its coordinate system");
  }
  if (!driver_.indexAfterClose || !staged_) return true;
  // GDAL writes the header of a layer without an index with its first feature: a layer that got
  // none would be an empty file. With its index GDAL writes the header at the close, and the
  // index of no feature costs nothing: the same layer is made that way beside the output, and
  // takes its place once the output is closed (FinishFgb).
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_.name);
  const std::string path = checkedFolder_ + "/" + stagedName_ + kEmptyFgb;
  GDALDataset* empty =
      driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
  char** options = CSLSetNameValue(nullptr, "SPATIAL_INDEX", "YES");
  options = CSLSetNameValue(options, "TEMPORARY_DIR", stagingFolder_.c_str());
  OGRLayer* layer =
      empty ? empty->CreateLayer(layer_->GetName(), &srs_, layer_->GetGeomType(), options)
            : nullptr;
  CSLDestroy(options);
  bool ok = layer != nullptr;
  OGRFeatureDefn* defn = layer_->GetLayerDefn();
  for (int i = 0; ok && i < defn->GetFieldCount(); ++i)
    ok = layer->CreateField(defn->GetFieldDefn(i)) == OGRERR_NONE;
  CPLErrorReset();
  if (empty) GDALClose(GDALDataset::ToHandle(empty));
  ok = ok && CPLGetLastErrorType() != CE_Failure && ledger_.FirstError() == 0;
  emptyFgb_ = ok;
  return ok || Fail("cannot write the layer without a point");
}

void GisSink::SetPlacemarkNameAndTime(const Row& row) {
  if (nameField_ >= 0) {
    std::string_view address;
    for (int column : addressColumns_)
      if (address.empty()) address = TrimSpaces(row.Text(static_cast<size_t>(column)));
    text_.clear();
    if (address.empty())
      text_ = "line " + std::to_string(lines_ + leftOut_ + 1);
    else
      AppendUtf8(text_, address);
    escaped_.clear();
    AppendForTarget(escaped_, text_, driver_.characters);
    feature_->SetField(nameField_, escaped_.c_str());
  }
  if (whenField_ < 0) return;
  const std::string when = dateColumn_ >= 0 && timeColumn_ >= 0
                               ? IsoTime(row.Text(static_cast<size_t>(dateColumn_)),
                                         row.Text(static_cast<size_t>(timeColumn_)))
                               : std::string();
  if (when.empty()) {
    feature_->SetFieldNull(whenField_);
    return;
  }
  feature_->SetField(whenField_, when.c_str());
  kmlTimes_ = true;
}

// A line FinishKml must change: one with a space mark or a raw carriage return (a value's). Only
// a value that held one of them leaves any (marks_); the mark's first byte also starts other
// characters, which PutBackMarks keeps.
bool GisSink::HoldsMarks(std::string_view line) const {
  return marks_ && (line.find('\r') != std::string_view::npos ||
                    line.find(kSpaceMark.front()) != std::string_view::npos);
}

void PutBackMarks(std::string& out, std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.substr(i, kSpaceMark.size()) == kSpaceMark) {
      out.push_back(' ');
      i += kSpaceMark.size() - 1;
    } else if (line[i] == '\r') {
      out += "&#13;";
    } else {
      out.push_back(line[i]);
    }
  }
}

// A schema line of a number column that went to GDAL as text, with the number's type GDAL would
// have written: false for any other line.
bool GisSink::DeclareNumberType(std::string& out, std::string_view line) const {
  constexpr std::string_view kOpen = "\t<SimpleField name=\"",
                             kText = "\" type=\"string\"></SimpleField>\n";
  if (!line.starts_with(kOpen) || !line.ends_with(kText)) return false;
  const std::string_view name =
      line.substr(kOpen.size(), line.size() - kOpen.size() - kText.size());
  for (const auto& [field, type] : numbersAsTextFields_) {
    if (field != name) continue;
    out.assign(kOpen);
    out += name;
    out +=
        type == OFTReal ? "\" type=\"float\"></SimpleField>\n" : "\" type=\"int\"></SimpleField>\n";
    return true;
  }
  return false;
}

bool GisSink::FinishKml() {
  if ((!marks_ && !kmlTimes_ && numbersAsTextFields_.empty()) || !staged_) return true;
  // GDAL writes its own line ends as line feeds: every carriage return in the file is one of
  // the values', written raw; as a reference it reads back as itself. Every space mark stands
  // for a leading space of a value. GDAL's plain KML writer has no time stamps: a placemark's
  // time is its description (a field no column fills), on a line of its own, and becomes its
  // <TimeStamp> here. Values are escaped, so the element's tags are GDAL's own.
  constexpr std::string_view kOpen = "\t<description>", kClose = "</description>\n";
  const std::string path = stagingFolder_ + "/" + stagedName_;
  const std::string fixed = path + ".marks";
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::FILE* out = in ? std::fopen(fixed.c_str(), "wb") : nullptr;
  bool ok = out != nullptr;
  // One line at a time: the longest is a value's, as long as its record allows.
  char* line = nullptr;
  size_t capacity = 0;
  std::string done;
  // Large buffers: the file is read and written whole, and most of it goes through unchanged.
  std::vector<char> inBuffer(kFinishBuffer), outBuffer(kFinishBuffer);
  if (in) std::setvbuf(in, inBuffer.data(), _IOFBF, inBuffer.size());
  if (out) std::setvbuf(out, outBuffer.data(), _IOFBF, outBuffer.size());
  // The schema opens the document: its columns' types are put back until it ends.
  bool inSchema = !numbersAsTextFields_.empty();
  while (ok) {
    const ssize_t n = ::getline(&line, &capacity, in);
    if (n <= 0) break;
    std::string_view text(line, static_cast<size_t>(n));
    // A value's line never passes for a schema line: its text is escaped.
    const bool declared = inSchema && DeclareNumberType(done, text);
    if (inSchema) inSchema = text != "</Schema>\n";
    if (declared) {
      text = done;
    } else if (kmlTimes_ && text.size() > kOpen.size() + kClose.size() && text.starts_with(kOpen) &&
               text.ends_with(kClose)) {
      done.clear();
      done += "\t<TimeStamp><when>";
      done += text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
      done += "</when></TimeStamp>\n";
      text = done;
    } else if (HoldsMarks(text)) {
      done.clear();
      PutBackMarks(done, text);
      text = done;
    }
    ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  }
  std::free(line);
  ok = ok && !std::ferror(in);
  if (in) std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  if (ok && std::rename(fixed.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    error_ = "cannot finish the output: " + SystemReason();
    ::unlink(fixed.c_str());
  }
  return ok;
}

bool GisSink::FinishFgb() {
  if (!driver_.indexAfterClose || !staged_) return true;
  const std::string path = stagingFolder_ + "/" + stagedName_;
  const std::string indexed = emptyFgb_ ? path + kEmptyFgb : path + ".indexed";
  std::string why;
  const bool ok =
      (emptyFgb_ || IndexFlatGeobuf(path, indexed, stop_, why)) &&
      (std::rename(indexed.c_str(), path.c_str()) == 0 || (why = SystemReason(), false));
  if (!ok) {
    error_ = why == "stopped" ? why : "cannot index the output: " + why;
    ::unlink(indexed.c_str());
  }
  return ok;
}

bool GisSink::Commit() {
  if (!dataset_) {
    if (error_.empty()) error_ = "the output is not open";
    return false;
  }
  QuietErrors quiet;
  DriverOption option(driver_);
  if (!FinishPointlessLayer()) {
    Abort();
    return false;
  }
  if (inTransaction_) {
    inTransaction_ = false;
    if (dataset_->CommitTransaction() != OGRERR_NONE) {
      Fail("cannot commit the last lines");
      Abort();
      return false;
    }
  }
  // A write GDAL did not look at counts as much as one it reported.
  if (!CloseDataset() || ledger_.FirstError() != 0) {
    Fail("cannot finish the output");
    Abort();
    return false;
  }
  if (!FinishKml() || !FinishFgb()) {
    Abort();
    return false;
  }
  if (toStdout_) {
    toStdout_ = false;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      error_ = "cannot write to standard output: " + SystemReason();
      return false;
    }
    return true;
  }
  if (!staged_) return true;

  // All of a table's files or none; a stop before the first rename abandons them.
  if (!target_.Commit(stop_)) {
    error_ =
        target_.Stopped() ? "stopped" : "cannot move the output into place: " + target_.Error();
    Abort();
    return false;
  }
  staged_ = false;
  return true;
}

void GisSink::Abort() {
  QuietErrors quiet;
  DriverOption option(driver_);
  if (dataset_ && inTransaction_) dataset_->RollbackTransaction();
  inTransaction_ = false;
  CloseDataset();
  if (staged_) target_.Abort();
  staged_ = false;
  toStdout_ = false;
}

}  // namespace

std::unique_ptr<RowSink> MakeGisSink(OutputFormat format) {
  const OutputFormatInfo& info = FormatInfo(format);
  if (!info.gdal.name || info.database) return nullptr;
  return std::make_unique<GisSink>(info);
}

}  // namespace orvane
