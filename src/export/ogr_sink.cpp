// GIS tables and a PostGIS table through GDAL/OGR: one point feature per output line, placed at
// the latest GPS fix when the line was written, with the line's values as typed attributes.
//
// Files are built in a staging folder beside the target and moved over it only once GDAL has
// closed them without an error, so a failed or stopped run leaves the target as it was. The
// database run is one transaction: nothing of it is visible until Commit, and Abort rolls back.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

#include "core/file.h"
#include "core/staging.h"
#include "export/sinks.h"

namespace orvane {

namespace {

// How a format holds a fix's altitude.
enum class Altitude {
  // Points are 2D (MapInfo): an altitude column stays in the attributes when selected.
  kNone,
  // Each feature has its own dimension: a 3D fix gives a 3D point, a 2D fix a 2D one. Used
  // where the format can say so per feature and cannot spell an unknown ordinate (GeoJSON and
  // KML have no NaN).
  kPerPoint,
  // The layer has one dimension (FlatGeobuf refuses other points, PostGIS constrains the
  // column; GeoPackage declares it): PointZ, with Z = NaN for a 2D fix. A zero would claim an
  // altitude the receiver never measured, and a 2D layer would drop the measured ones.
  kAlways,
};

// Which characters of a text value the target holds as they are.
enum class Characters {
  // Every one but the zero byte, which GDAL's C strings cannot carry: GeoJSON's writer escapes
  // control characters itself, the others store them as bytes (PostgreSQL's text takes any
  // character but zero).
  kAll,
  // XML 1.0: no C0 control character but tab, line feed and carriage return, even as a
  // character reference, and no U+FFFE or U+FFFF. GDAL's KML writer also drops the ones it
  // cannot hold without a word, writes a carriage return raw (which XML readers turn into a line
  // feed) and drops the spaces a value begins with: those two are marked and put right in the
  // file once GDAL is done with it (FinishKml).
  kXml,
};

struct Driver {
  OutputFormat format;
  const char* name;  // GDAL's short name
  size_t maxName;    // the longest column name the target takes; 0: no limit
  bool integer64;    // has 64-bit integer columns (MapInfo and KML have 32-bit ones)
  Altitude altitude;
  // Features without a geometry are kept. GDAL's FlatGeobuf writer silently skips them.
  bool nullGeometry;
  Characters characters;
};

constexpr Driver kDrivers[] = {
    // A table's .dat stores the bytes of a text as they are, control characters included.
    {OutputFormat::kMapInfo, "MapInfo File", 31, false, Altitude::kNone, true, Characters::kAll},
    {OutputFormat::kGeoJson, "GeoJSON", 0, true, Altitude::kPerPoint, true, Characters::kAll},
    // The plain KML driver streams each placemark to the file as it comes; LIBKML builds the
    // whole document in memory before writing it, too much for a long spectrum log.
    {OutputFormat::kKml, "KML", 0, false, Altitude::kPerPoint, true, Characters::kXml},
    {OutputFormat::kGpkg, "GPKG", 0, true, Altitude::kAlways, true, Characters::kAll},
    {OutputFormat::kFgb, "FlatGeobuf", 0, true, Altitude::kAlways, false, Characters::kAll},
    {OutputFormat::kPostgis, "PostgreSQL", 63, true, Altitude::kAlways, true, Characters::kAll},
};

const Driver* FindDriver(OutputFormat format) {
  for (const Driver& d : kDrivers)
    if (d.format == format) return &d;
  return nullptr;
}

constexpr const char* kDefaultTable = "orvane_lines";
// GeoPackage commits its SQLite transaction this often: large enough that commits cost
// nothing, small enough that the journal stays small.
constexpr int64_t kFeaturesPerTransaction = 65536;

// GDAL reports through a handler per thread; ours keeps it quiet while a call of ours runs, and
// the message is taken from CPLGetLastErrorMsg for Error().
class QuietErrors {
 public:
  QuietErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietErrors() { CPLPopErrorHandler(); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
};

// A GDAL configuration option for this thread only, while the object lives.
class ThreadOption {
 public:
  ThreadOption(const char* key, const char* value) : key_(key) {
    if (const char* old = CPLGetThreadLocalConfigOption(key, nullptr)) {
      had_ = true;
      old_ = old;
    }
    CPLSetThreadLocalConfigOption(key, value);
  }
  ~ThreadOption() { CPLSetThreadLocalConfigOption(key_, had_ ? old_.c_str() : nullptr); }
  ThreadOption(const ThreadOption&) = delete;
  ThreadOption& operator=(const ThreadOption&) = delete;

 private:
  const char* key_;
  bool had_ = false;
  std::string old_;
};

// GeoPackage stamps its tables with the time they changed. A fixed time (2000-01-01, as the
// workbook's creation time) keeps the same choices giving the same bytes; set for this thread
// only, for the length of each call into GDAL.
class ChangeDate {
 public:
  explicit ChangeDate(OutputFormat format) {
    if (format == OutputFormat::kGpkg)
      option_.emplace("OGR_CURRENT_DATE", "2000-01-01T00:00:00.000Z");
  }

 private:
  std::optional<ThreadOption> option_;
};

// A character the target cannot hold as a visible escape of its code, "\\x01" (upper-case hex,
// as messages write them), so the value's length and place of every character stay readable.
void PutEscape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  if (code > 0xFF) {
    out.back() = 'u';
    out.push_back(kHex[(code >> 12) & 15]);
    out.push_back(kHex[(code >> 8) & 15]);
  }
  out.push_back(kHex[(code >> 4) & 15]);
  out.push_back(kHex[code & 15]);
}

// Stands for a leading space in what GDAL's KML writer gets, which would drop the space itself:
// U+FDD0, a noncharacter, which is there for a program's internal use. A value's own U+FDD0 is
// escaped, so every one in the file is a space.
constexpr std::string_view kSpaceMark = "\xEF\xB7\x90";

// The UTF-8 text as the target can hold it (see Characters).
void AppendForTarget(std::string& out, std::string_view text, Characters characters) {
  const bool xml = characters == Characters::kXml;
  size_t i = 0;
  if (xml)
    for (; i < text.size() && text[i] == ' '; ++i) out += kSpaceMark;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = [&](size_t k) {
      return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    if (c == 0) {
      PutEscape(out, 0);
    } else if (xml && c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      PutEscape(out, c);
    } else if (xml && c == 0xEF && next(1) == 0xBF && (next(2) & 0xFE) == 0xBE) {
      PutEscape(out, next(2) == 0xBE ? 0xFFFE : 0xFFFF);
      i += 2;
    } else if (xml && c == 0xEF && next(1) == 0xB7 && next(2) == 0x90) {
      PutEscape(out, 0xFDD0);
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

bool NeedsEscape(std::string_view text, Characters characters) {
  if (characters == Characters::kXml && !text.empty() && text[0] == ' ') return true;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0 || (characters == Characters::kXml && (c < 0x20 || c == 0xEF))) return true;
  }
  return false;
}

void RegisterDrivers() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

class OgrSink final : public RowSink {
 public:
  explicit OgrSink(const Driver& driver) : driver_(driver) {}
  ~OgrSink() override { Abort(); }

  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override;
  bool Write(std::span<const std::string_view> values, const Position& where) override;
  bool Commit() override;
  void Abort() override;
  const std::string& Error() const override { return error_; }
  bool WritesPoints() const override { return true; }

 private:
  enum class Cell : uint8_t { kInteger, kInteger32, kReal, kText };

  bool OpenFile(const std::string& target);
  bool OpenDatabase(const std::string& target);
  bool CreateLayer(const char* name, char** layerOptions);
  bool AddFields(std::span<const Column> columns, bool appending);
  int AddField(const std::string& name, OGRFieldType type, int width, int precision,
               bool appending);
  bool CloseDataset();
  // Before the dataset closes: a layer that got no point at all still has its geometry type
  // and coordinate system.
  bool FinishPointlessLayer();
  // After it closes: the references GDAL's KML writer could not write.
  bool FinishKml();
  // Starts a transaction; on failure the output is abandoned.
  bool BeginTransaction();
  void RemoveStaleSidecars(const std::set<std::string>& produced);
  bool Fail(const std::string& what, bool withGdalReason = true);
  bool FailRow(const std::string& what, bool withGdalReason = true);
  int64_t LinesLeftOut() const override { return leftOut_; }

  const Driver& driver_;
  std::string error_;
  std::string password_;
  GDALDataset* dataset_ = nullptr;
  OGRLayer* layer_ = nullptr;
  OGRFeature* feature_ = nullptr;
  std::unique_ptr<OGRPoint> point_;
  OGRSpatialReference srs_;
  StagingDir staging_;
  bool staged_ = false;
  bool toStdout_ = false;
  bool inTransaction_ = false;
  std::string stagedName_;  // the file GDAL writes in the staging folder
  std::string finalName_;   // its name at the target
  std::string target_;      // the target's path, after symbolic links
  std::vector<int> fields_;
  std::vector<Cell> cells_;
  int sourceField_ = -1;
  int lineField_ = -1;
  int64_t lines_ = 0;
  int64_t leftOut_ = 0;
  int64_t points_ = 0;            // features written with a point
  bool kmlMarks_ = false;         // a KML value held a carriage return or began with a space
  std::vector<Padding> padding_;  // per value column
  std::string text_;
  std::string escaped_;
};

bool OgrSink::Fail(const std::string& what, bool withGdalReason) {
  std::string message = what;
  if (withGdalReason) {
    std::string reason = CPLGetLastErrorMsg();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    // libpq's messages run over several lines; a message here is one.
    std::string flat;
    for (char c : reason) {
      if (c == '\n' || c == '\t') c = ' ';
      if (c != ' ' || (!flat.empty() && flat.back() != ' ')) flat += c;
    }
    reason = flat;
    if (!reason.empty()) message += ": " + reason;
  }
  error_ = WithoutPassword(message, password_);
  return false;
}

bool OgrSink::FailRow(const std::string& what, bool withGdalReason) {
  return Fail("line " + std::to_string(lines_ + 1) + ": " + what, withGdalReason);
}

bool OgrSink::Open(const std::string& target, std::span<const Column> columns,
                   const SinkOptions& options) {
  Abort();
  error_.clear();
  RegisterDrivers();
  QuietErrors quiet;
  ChangeDate date(driver_.format);
  lines_ = 0;
  leftOut_ = 0;
  points_ = 0;
  kmlMarks_ = false;
  padding_.clear();
  for (const Column& c : columns) padding_.push_back(c.padding);
  const bool database = driver_.format == OutputFormat::kPostgis;
  if (database) {
    password_ = PasswordOf(target);
    if (!OpenDatabase(target)) return false;
  } else {
    password_.clear();
    if (!OpenFile(target)) return false;
  }

  srs_.importFromEPSG(4326);
  srs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::string layerName = !options.layer.empty() ? options.layer
                                : database
                                    ? std::string(kDefaultTable)
                                    : Stem(finalName_.empty() ? std::string("lines") : finalName_);

  bool appending = false;
  if (database) {
    layer_ = dataset_->GetLayerByName(layerName.c_str());
    appending = layer_ != nullptr;
    CPLErrorReset();
  }
  if (!layer_) {
    char** layerOptions = nullptr;
    switch (driver_.format) {
      case OutputFormat::kGeoJson:
        // Longitude and latitude in WGS 84 with no "crs" member, as RFC 7946 has it: the layer
        // gets no spatial reference (CreateLayer), which GeoJSON readers take as WGS 84. The
        // driver's RFC7946 option would write the same file, but copies every feature first,
        // which made the direct export slower than converting our CSV with ogr2ogr.
        layerOptions = CSLSetNameValue(layerOptions, "COORDINATE_PRECISION", "7");
        layerOptions = CSLSetNameValue(layerOptions, "SIGNIFICANT_FIGURES", "10");
        break;
      case OutputFormat::kFgb:
        // Without the index the features stay in the log's order (a survey's time order) and
        // go straight to the file; the index would sort them along a space-filling curve
        // through a temporary copy.
        layerOptions = CSLSetNameValue(layerOptions, "SPATIAL_INDEX", "NO");
        break;
      case OutputFormat::kPostgis:
        layerOptions = CSLSetNameValue(layerOptions, "GEOMETRY_NAME", "geom");
        break;
      default:
        break;
    }
    const bool ok = CreateLayer(layerName.c_str(), layerOptions);
    CSLDestroy(layerOptions);
    if (!ok) return false;
  }
  if (!AddFields(columns, appending)) return false;

  feature_ = OGRFeature::CreateFeature(layer_->GetLayerDefn());
  if (database) {
    // Set once: the feature is reused for every line and keeps the value.
    std::string utf8, name;
    AppendUtf8(utf8, options.sourceName);
    AppendForTarget(name, utf8, driver_.characters);
    feature_->SetField(sourceField_, name.c_str());
  }
  point_ = std::make_unique<OGRPoint>();

  // GeoPackage writes far faster in transactions; other files have none.
  return driver_.format != OutputFormat::kGpkg || BeginTransaction();
}

bool OgrSink::BeginTransaction() {
  if (dataset_->StartTransaction() != OGRERR_NONE) {
    Fail("cannot start a transaction");
    Abort();
    return false;
  }
  inTransaction_ = true;
  return true;
}

bool OgrSink::OpenFile(const std::string& target) {
  const OutputFormatInfo& info = FormatInfo(driver_.format);
  std::string path;
  if (target == "-") {
    if (!info.standardOutput) {
      error_ = std::string(info.label) + " cannot be written to standard output: give a file name";
      return false;
    }
    toStdout_ = true;
    path = "/vsistdout/";
  } else {
    if (target.empty()) {
      error_ = "no output name";
      return false;
    }
    target_ = target;
    struct stat st {};
    // Through a symbolic link, the file it names gets the output and the link stays.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (char* resolved = ::realpath(target.c_str(), nullptr)) {
        target_ = resolved;
        std::free(resolved);
      }
    }
    if (::stat(target_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        error_ = target + " is a folder";
        return false;
      }
      if (!S_ISREG(st.st_mode)) {
        error_ = target + " is not a regular file; " + std::string(info.label) +
                 " output goes to a file it can replace";
        return false;
      }
      // Renaming over a file needs only the folder's permission; a file the user may not
      // write is refused all the same, as the text output refuses it.
      if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        error_ = target + ": " + SystemReason();
        return false;
      }
    }
    finalName_ = BaseName(target_);
    stagedName_ = finalName_;
    if (driver_.format == OutputFormat::kMapInfo && !EndsWithNoCase(finalName_, ".tab")) {
      // GDAL would make a folder of tables of any other name, and MapInfo opens only .tab.
      error_ = target + ": a MapInfo table's name ends in .tab";
      return false;
    }
    // GDAL makes a folder of layers of a FlatGeobuf name without the extension; the file is
    // built under such a name and renamed in the staging folder.
    if (driver_.format == OutputFormat::kFgb && !EndsWithNoCase(finalName_, ".fgb"))
      stagedName_ = finalName_ + ".fgb";
    if (!staging_.Create(target_)) {
      error_ = "cannot write beside " + target + ": " + staging_.Error();
      return false;
    }
    staged_ = true;
    path = staging_.PathFor(stagedName_);
  }

  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_.name);
  if (!driver) {
    error_ = std::string("this build's GDAL has no ") + driver_.name + " driver";
    Abort();
    return false;
  }
  char** options = nullptr;
  // MapInfo tables keep GDAL's "Neutral" character set: the UTF-8 bytes are stored as they are.
  // GDAL 3.6 knows no MapInfo name for UTF-8, and Windows-1252 would lose every character
  // outside it.
  if (driver_.format == OutputFormat::kMapInfo) options = CSLSetNameValue(options, "FORMAT", "TAB");
  dataset_ = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, options);
  CSLDestroy(options);
  if (!dataset_) {
    Fail("cannot create " + (toStdout_ ? std::string("the output") : target));
    Abort();
    return false;
  }
  return true;
}

bool OgrSink::OpenDatabase(const std::string& target) {
  if (!StartsWithNoCase(target, "PG:")) {
    error_ =
        "a PostGIS target is a connection string such as \"PG:dbname=survey host=localhost "
        "user=me\"";
    return false;
  }
  // libpq waits for an unreachable host as long as the system lets a connection attempt run,
  // minutes, and no stop request reaches it there; a connection string of keywords that sets
  // no limit gets one.
  std::string connection = target;
  if (connection.find("://") == std::string::npos &&
      connection.find("connect_timeout") == std::string::npos)
    connection += " connect_timeout=20";
  const char* const drivers[] = {driver_.name, nullptr};
  dataset_ = GDALDataset::FromHandle(
      GDALOpenEx(connection.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr));
  if (!dataset_) return Fail("cannot connect to the database");
  // One transaction for the whole run, the table's creation included: a failed or stopped run
  // leaves the table as it was, and other sessions never see half a log.
  return BeginTransaction();
}

bool OgrSink::CreateLayer(const char* name, char** layerOptions) {
  const OGRwkbGeometryType type = driver_.altitude == Altitude::kAlways ? wkbPoint25D : wkbPoint;
  ThreadOption copy("PG_USE_COPY", "YES");
  OGRSpatialReference* srs = driver_.format == OutputFormat::kGeoJson ? nullptr : &srs_;
  layer_ = dataset_->CreateLayer(name, srs, type, layerOptions);
  if (!layer_) {
    Fail(std::string("cannot create the layer ") + name);
    Abort();
    return false;
  }
  return true;
}

int OgrSink::AddField(const std::string& name, OGRFieldType type, int width, int precision,
                      bool appending) {
  OGRFeatureDefn* defn = layer_->GetLayerDefn();
  if (appending) {
    const int existing = defn->GetFieldIndex(name.c_str());
    if (existing >= 0) return existing;
  }
  OGRFieldDefn field(name.c_str(), type);
  field.SetWidth(width);
  field.SetPrecision(precision);
  const int before = defn->GetFieldCount();
  if (layer_->CreateField(&field, TRUE) != OGRERR_NONE) return -1;
  // Some drivers bring fields of their own (KML's Name and Description): a column of that name
  // fills that field, and a new one is the last.
  if (defn->GetFieldCount() > before) return defn->GetFieldCount() - 1;
  return defn->GetFieldIndex(name.c_str());
}

bool OgrSink::AddFields(std::span<const Column> columns, bool appending) {
  const bool database = driver_.format == OutputFormat::kPostgis;
  // The database's own columns take part in the naming, so no log column can take their names.
  std::vector<Column> all;
  if (database) {
    all.push_back({.title = "source_file", .kind = FieldKind::kText});
    all.push_back({.title = "line_no", .kind = FieldKind::kInteger});
  }
  all.insert(all.end(), columns.begin(), columns.end());
  std::vector<std::string> names = UniqueColumnNames(all, driver_.maxName, true);
  // PostgreSQL folds unquoted names to lower case; so does GDAL's driver, so the table can be
  // queried without quotes.
  if (database)
    for (std::string& n : names)
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  fields_.clear();
  cells_.clear();
  const OGRFieldType integer = driver_.integer64 ? OFTInteger64 : OFTInteger;
  for (size_t i = 0; i < all.size(); ++i) {
    const Column& c = all[i];
    OGRFieldType type = OFTString;
    int width = 0, precision = 0;
    if (c.kind == FieldKind::kInteger) {
      type = integer;
    } else if (c.kind == FieldKind::kDecimal) {
      // A binary float in every format, MapInfo included: its decimal type would keep trailing
      // zeros, but is stored as text and took twice as long to write as the whole conversion.
      type = OFTReal;
    }
    const int index = AddField(names[i], type, width, precision, appending);
    if (index < 0) {
      Fail("cannot add the column " + names[i]);
      Abort();
      return false;
    }
    if (database && i < 2) {  // source_file and line_no are set apart from the values
      (i == 0 ? sourceField_ : lineField_) = index;
      continue;
    }
    // An existing table's column keeps its type; the value is given to it in that type.
    switch (layer_->GetLayerDefn()->GetFieldDefn(index)->GetType()) {
      case OFTInteger:
        cells_.push_back(Cell::kInteger32);
        break;
      case OFTInteger64:
        cells_.push_back(Cell::kInteger);
        break;
      case OFTReal:
        cells_.push_back(Cell::kReal);
        break;
      default:
        cells_.push_back(Cell::kText);
        break;
    }
    fields_.push_back(index);
  }
  return true;
}

bool OgrSink::Write(std::span<const std::string_view> values, const Position& where) {
  if (!feature_) {
    if (error_.empty()) error_ = "the output is not open";
    return false;
  }
  if (values.size() != fields_.size()) {
    error_ = "line " + std::to_string(lines_ + 1) + " has " + std::to_string(values.size()) +
             " values for " + std::to_string(fields_.size()) + " columns";
    return false;
  }
  QuietErrors quiet;
  ChangeDate date(driver_.format);
  for (size_t i = 0; i < values.size(); ++i) {
    const int field = fields_[i];
    double number = 0.0;
    switch (cells_[i]) {
      case Cell::kInteger:
        if (ParseNumber(values[i], number))
          feature_->SetField(field, static_cast<GIntBig>(number));
        else
          feature_->SetFieldNull(field);
        break;
      case Cell::kInteger32:
        if (ParseNumber(values[i], number)) {
          // A clamped value would be a wrong one.
          if (number < INT_MIN || number > INT_MAX)
            return FailRow(std::string(values[i]) +
                           " does not fit the format's 32-bit integer column");
          feature_->SetField(field, static_cast<int>(number));
        } else {
          feature_->SetFieldNull(field);
        }
        break;
      case Cell::kReal:
        if (ParseNumber(values[i], number))
          feature_->SetField(field, number);
        else
          feature_->SetFieldNull(field);
        break;
      case Cell::kText: {
        text_.clear();
        AppendUtf8(text_, TrimPadding(values[i], padding_[i]));
        const char* cell = text_.c_str();
        if (NeedsEscape(text_, driver_.characters)) {
          escaped_.clear();
          AppendForTarget(escaped_, text_, driver_.characters);
          cell = escaped_.c_str();
        }
        if (driver_.characters == Characters::kXml &&
            ((!text_.empty() && text_[0] == ' ') || text_.find('\r') != std::string::npos))
          kmlMarks_ = true;
        feature_->SetField(field, cell);
        break;
      }
    }
  }
  if (lineField_ >= 0) feature_->SetField(lineField_, static_cast<GIntBig>(lines_ + 1));

  if (where.valid) {
    point_->setX(where.longitude);
    point_->setY(where.latitude);
    switch (driver_.altitude) {
      case Altitude::kNone:
        point_->set3D(FALSE);
        break;
      case Altitude::kPerPoint:
        if (where.hasAltitude)
          point_->setZ(where.altitude);
        else
          point_->set3D(FALSE);
        break;
      case Altitude::kAlways:
        point_->setZ(where.hasAltitude ? where.altitude : std::numeric_limits<double>::quiet_NaN());
        break;
    }
    point_->assignSpatialReference(nullptr);
    feature_->SetGeometryDirectly(point_.release());
    ++points_;
  } else if (!driver_.nullGeometry) {
    // The format keeps points only (GDAL would drop the feature without a word): the line is
    // left out and counted, and the run says how many.
    ++leftOut_;
    return true;
  }

  feature_->SetFID(OGRNullFID);
  OGRErr result;
  {
    // Read once, at the first feature: the database takes the lines through COPY.
    ThreadOption copy("PG_USE_COPY", "YES");
    result = layer_->CreateFeature(feature_);
  }
  if (OGRGeometry* geometry = feature_->StealGeometry())
    point_.reset(static_cast<OGRPoint*>(geometry));
  if (!point_) point_ = std::make_unique<OGRPoint>();
  if (result != OGRERR_NONE) return FailRow("cannot write it");
  ++lines_;

  if (inTransaction_ && driver_.format == OutputFormat::kGpkg &&
      lines_ % kFeaturesPerTransaction == 0) {
    if (dataset_->CommitTransaction() != OGRERR_NONE ||
        dataset_->StartTransaction() != OGRERR_NONE) {
      inTransaction_ = false;
      return Fail("cannot commit a transaction");
    }
  }
  return true;
}

bool OgrSink::CloseDataset() {
  if (feature_) {
    OGRFeature::DestroyFeature(feature_);
    feature_ = nullptr;
  }
  layer_ = nullptr;
  if (!dataset_) return true;
  // GDAL 3.6's GDALClose returns nothing: a failure while flushing (a full disk) shows only as
  // the last error.
  CPLErrorReset();
  GDALClose(GDALDataset::ToHandle(dataset_));
  dataset_ = nullptr;
  inTransaction_ = false;
  return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
}

bool OgrSink::FinishPointlessLayer() {
  if (points_ > 0 || !layer_ || driver_.format == OutputFormat::kPostgis) return true;
  if (driver_.format == OutputFormat::kMapInfo) {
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
  if (driver_.format != OutputFormat::kFgb || toStdout_) return true;
  // GDAL's FlatGeobuf writer, streaming without an index, writes its header with the first
  // feature: a layer without one would be an empty file no reader opens. With an index the
  // header is written at the end; with no feature there is nothing to sort, so the layer is made
  // again that way, with the same columns.
  OGRFeatureDefn* defn = layer_->GetLayerDefn()->Clone();
  defn->Reference();
  const std::string name = layer_->GetName();
  const std::string path = staging_.PathFor(stagedName_);
  CloseDataset();
  ::unlink(path.c_str());
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_.name);
  dataset_ = driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
  bool ok = dataset_ != nullptr;
  if (ok) {
    char** layerOptions = CSLSetNameValue(nullptr, "SPATIAL_INDEX", "YES");
    layer_ = dataset_->CreateLayer(name.c_str(), &srs_, wkbPoint25D, layerOptions);
    CSLDestroy(layerOptions);
    ok = layer_ != nullptr;
    for (int i = 0; ok && i < defn->GetFieldCount(); ++i)
      ok = layer_->CreateField(defn->GetFieldDefn(i), FALSE) == OGRERR_NONE;
  }
  defn->Release();
  return ok || Fail("cannot write the empty layer");
}

bool OgrSink::FinishKml() {
  if (!kmlMarks_ || !staged_) return true;
  // GDAL writes its own line ends as line feeds: every carriage return in the file is one of
  // the values', written raw; as a reference it reads back as itself. Every space mark stands
  // for a leading space of a value.
  const std::string path = staging_.PathFor(stagedName_);
  const std::string fixed = path + ".marks";
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::FILE* out = in ? std::fopen(fixed.c_str(), "wb") : nullptr;
  bool ok = out != nullptr;
  std::vector<char> buffer(1 << 16);
  std::string done;
  size_t matched = 0;  // bytes of a space mark seen so far, across reads
  while (ok) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) break;
    done.clear();
    for (size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == kSpaceMark[matched]) {
        if (++matched == kSpaceMark.size()) {
          done.push_back(' ');
          matched = 0;
        }
        continue;
      }
      done.append(kSpaceMark.substr(0, matched));
      matched = 0;
      if (c == kSpaceMark[0])
        matched = 1;
      else if (c == '\r')
        done += "&#13;";
      else
        done.push_back(c);
    }
    ok = std::fwrite(done.data(), 1, done.size(), out) == done.size();
  }
  if (ok && matched > 0) ok = std::fwrite(kSpaceMark.data(), 1, matched, out) == matched;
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

bool OgrSink::Commit() {
  if (!dataset_) {
    if (error_.empty()) error_ = "the output is not open";
    return false;
  }
  QuietErrors quiet;
  ChangeDate date(driver_.format);
  if (!FinishPointlessLayer()) {
    Abort();
    return false;
  }
  if (inTransaction_) {
    inTransaction_ = false;
    if (dataset_->CommitTransaction() != OGRERR_NONE) {
      Fail(driver_.format == OutputFormat::kPostgis ? "the database refused the lines"
                                                    : "cannot commit the last lines");
      Abort();
      return false;
    }
  }
  if (!CloseDataset()) {
    Fail("cannot finish the output");
    Abort();
    return false;
  }
  if (!FinishKml()) {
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

  if (stagedName_ != finalName_ && std::rename(staging_.PathFor(stagedName_).c_str(),
                                               staging_.PathFor(finalName_).c_str()) != 0) {
    error_ = "cannot name the output: " + SystemReason();
    Abort();
    return false;
  }
  std::set<std::string> produced;
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::path(staging_.PathFor(finalName_)).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    produced.insert(entry.path().filename().string());
  if (!staging_.Commit()) {
    error_ = "cannot move the output into place: " + staging_.Error();
    Abort();
    return false;
  }
  staged_ = false;
  if (driver_.format == OutputFormat::kMapInfo) RemoveStaleSidecars(produced);
  return true;
}

// A MapInfo table is several files. A table replaced by one without, say, an index would keep
// the old table's .ind beside the new .dat, and MapInfo would read the new rows through the old
// index: the files of the old table that the new one did not bring go too.
void OgrSink::RemoveStaleSidecars(const std::set<std::string>& produced) {
  const std::string stem = Stem(finalName_);
  const bool upper = finalName_.substr(stem.size()) == ".TAB";
  for (const char* ext : {".ind", ".map", ".id", ".dat"}) {
    std::string name = stem + ext;
    if (upper)
      for (size_t i = stem.size(); i < name.size(); ++i)
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    if (produced.count(name)) continue;
    const std::string path = staging_.TargetFolder() + "/" + name;
    ::unlink(path.c_str());
  }
}

void OgrSink::Abort() {
  QuietErrors quiet;
  ChangeDate date(driver_.format);
  if (dataset_ && inTransaction_) dataset_->RollbackTransaction();
  inTransaction_ = false;
  CloseDataset();
  if (staged_) staging_.Abort();
  staged_ = false;
  toStdout_ = false;
}

}  // namespace

std::unique_ptr<RowSink> MakeOgrSink(OutputFormat format) {
  const Driver* driver = FindDriver(format);
  if (!driver) return nullptr;
  return std::make_unique<OgrSink>(*driver);
}

}  // namespace orvane
