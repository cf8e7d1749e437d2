// GIS tables and a PostGIS table through GDAL/OGR: one point feature per output line, placed at
// the latest GPS fix when the line was written, with the line's values as typed attributes.
//
// Files are built in a staging folder beside the target, through a file handler that checks every
// write GDAL makes, and moved over the target (all of a table's files at once) only once GDAL has
// closed them and every write reached the disk, so a failed or stopped run leaves the target as
// it was. The
// database run is one transaction: nothing of it is visible until Commit, and Abort rolls back.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/file.h"
#include "core/target.h"
#include "export/checked_files.h"
#include "export/fgb_index.h"
#include "export/gdal_errors.h"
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
  // Features without a geometry are kept. GDAL's FlatGeobuf writer silently skips them; in KML a
  // placemark without one makes GIS readers take the layer for a table without geometry.
  bool nullGeometry;
  Characters characters;
};

constexpr Driver kDrivers[] = {
    // A table's .dat stores the bytes of a text as they are, control characters included.
    {OutputFormat::kMapInfo, "MapInfo File", 31, false, Altitude::kNone, true, Characters::kAll},
    {OutputFormat::kGeoJson, "GeoJSON", 0, true, Altitude::kPerPoint, true, Characters::kAll},
    // The plain KML driver streams each placemark to the file as it comes; LIBKML builds the
    // whole document in memory before writing it, too much for a long spectrum log.
    {OutputFormat::kKml, "KML", 0, false, Altitude::kPerPoint, false, Characters::kXml},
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
// Beside a FlatGeobuf output: the layer without a point, as GDAL writes it with its index.
constexpr const char* kEmptyFgb = ".empty.fgb";
// How long a connection attempt may take when the connection string sets no limit: libpq waits
// for an unreachable host as long as the system lets a connection attempt run, minutes, and no
// stop request reaches it there.
constexpr int kConnectTimeoutSeconds = 20;
// The first key of the advisory locks this program takes (a table's name gives the second), so
// they meet no other program's locks of the same second key.
constexpr int32_t kLockSpace = 0x4F52564E;
// GeoPackage commits its SQLite transaction this often: large enough that commits cost
// nothing, small enough that the journal stays small.
constexpr int64_t kFeaturesPerTransaction = 65536;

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

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

uint32_t Fnv1a(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// A database table takes the lines of logs of every format, so a column is named after what it
// holds, the same in every log and whatever else the run selects: the type's name and the
// field's name ("AP/Sta Data" and "RSSI": ap_sta_data_rssi), and for a series the element's
// number from 1 (full_spectrum_rssi_257). Types of different formats that share a name and a
// field name share the column; a spectrum's "RSSI" series never lands in an access point's
// RSSI. GPS is the one type every format shares field for field: its columns keep the field's
// own name (latitude_dec_deg). Lower case throughout, as PostgreSQL folds unquoted names. A name
// longer than PostgreSQL's 63 bytes keeps its first bytes and its element number and is told
// apart by a hash of the whole name (..._1a2b3c4d_257).
std::string DatabaseColumnName(const Column& c) {
  const std::string title =
      c.typeName.empty() || c.typeName == "GPS" ? c.title : c.typeName + " " + c.title;
  std::string name =
      Lower(UniqueColumnNames(std::vector<Column>{Column{.title = title}}, 0, true).front());
  const std::string suffix = c.repeat > 1 ? "_" + std::to_string(c.element + 1) : std::string();
  if (name.size() + suffix.size() > kMaxDatabaseName) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "_%08x", Fnv1a(name));
    name.resize(kMaxDatabaseName - suffix.size() - std::strlen(hash));
    name += hash;
  }
  return name + suffix;
}

// A value as a message shows it: cut short, control characters as \xHH.
std::string Shown(std::string_view value) {
  std::string text;
  AppendUtf8(text, value.substr(0, 60));
  std::string out = "\"";
  for (char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out + (value.size() > 60 ? "...\"" : "\"");
}

// The value without the spaces a number may be aligned with.
std::string_view TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The whole number a value's text states: an integer numeral, in range. A decimal ("-89.00")
// is not one even where its fraction is zero: the column could not give it back as written.
bool ParseWhole(std::string_view text, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// The finite number a value's text states (no infinity, no NaN).
bool ParseFinite(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return false;
  // An integer beyond 2^53 would be stored rounded.
  int64_t whole;
  auto [p2, e2] = std::from_chars(text.data(), end, whole);
  return !(e2 == std::errc() && p2 == end && std::fabs(value) > 9007199254740992.0);
}

// The digits a decimal text needs before and after the point, as numeric(p, s) counts them:
// leading zeros of the whole part and trailing zeros of the fraction do not count.
void DecimalDigits(std::string_view text, int& whole, int& fraction) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  int exponent = 0;
  if (const size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
    const size_t from = e + 1 < text.size() && text[e + 1] == '+' ? e + 2 : e + 1;
    std::from_chars(text.data() + from, text.data() + text.size(), exponent);
    text = text.substr(0, e);
  }
  std::string digits;
  int point = static_cast<int>(text.size());
  for (char c : text) {
    if (c == '.')
      point = static_cast<int>(digits.size());
    else
      digits += c;
  }
  point += exponent;
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    whole = fraction = 0;
    return;
  }
  const size_t last = digits.find_last_not_of('0');
  whole = std::max(0, point - static_cast<int>(first));
  fraction = std::max(0, static_cast<int>(last) + 1 - point);
}

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The reason in a database message. libpq's and GDAL's messages about a statement quote the
// statement, which can run to kilobytes of the log's values: the server's own lines (ERROR,
// DETAIL, HINT) say why, and lines of SQL are left out where the server said nothing.
std::string DatabaseReason(std::string_view message) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at <= message.size();) {
    size_t end = message.find('\n', at);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(at, end - at);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty()) lines.push_back(line);
    at = end + 1;
  }
  std::string server, other, where;
  for (std::string_view line : lines) {
    // The row the server refused, value by value: thousands of characters for a spectrum's
    // columns, and in the log's values. Where it stands says as much (below).
    if (StartsWithNoCase(line, "DETAIL:") &&
        line.substr(7).find("Failing row contains") != std::string_view::npos)
      continue;
    // COPY's context names the row by its place in the run ("line 3") and, for a value the
    // column's type refused, the column; the values it quotes stay out.
    if (StartsWithNoCase(line, "CONTEXT:") && where.empty()) {
      if (const size_t at = line.find(", line "); at != std::string_view::npos) {
        size_t end = at + 7;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
        where = "line " + std::string(line.substr(at + 7, end - at - 7));
        if (line.substr(end, 9) == ", column ") {
          const size_t colon = line.find(": ", end + 9);
          where += ", column " + std::string(line.substr(end + 9, colon == std::string_view::npos
                                                                      ? std::string_view::npos
                                                                      : colon - end - 9));
        }
      }
    }
    for (std::string_view tag : {"ERROR:", "FATAL:", "PANIC:", "DETAIL:", "HINT:"})
      if (StartsWithNoCase(line, tag)) (server += server.empty() ? "" : " ") += line;
    bool sql = StartsWithNoCase(line, "LINE ") || line.front() == '^' ||
               StartsWithNoCase(line, "CONTEXT:") || StartsWithNoCase(line, "QUERY:");
    for (std::string_view word :
         {"SELECT ", "INSERT ",  "UPDATE ",   "DELETE ",    "CREATE ",  "ALTER ",  "DROP ", "COPY ",
          "BEGIN",   "COMMIT",   "ROLLBACK",  "DECLARE ",   "FETCH ",   "CLOSE ",  "SET ",  "WITH ",
          "LOCK ",   "COMMENT ", "TRUNCATE ", "SAVEPOINT ", "RELEASE ", "Command:"})
      sql = sql || StartsWithNoCase(line, word);
    if (!sql) (other += other.empty() ? "" : " ") += line;
  }
  std::string reason = server.empty() ? other : server;
  return where.empty() ? reason : where + ": " + reason;
}

// A text as an SQL string literal that means the same whatever standard_conforming_strings
// says: the escape form, with its backslashes and quotes doubled. Texts of ours only pass
// through AppendForTarget first, so no zero byte reaches it.
std::string SqlLiteral(std::string_view text) {
  std::string out = "E'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out.push_back(c);
    out.push_back(c);
  }
  return out + "'";
}

std::string QuotedIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back(c);
    out.push_back(c);
  }
  return out + "\"";
}

// A table's name as GDAL reads it, "schema.table" at the first dot, quoted for SQL.
std::string QuotedTable(std::string_view table) {
  const size_t dot = table.find('.');
  if (dot == std::string_view::npos) return QuotedIdentifier(table);
  return QuotedIdentifier(table.substr(0, dot)) + "." + QuotedIdentifier(table.substr(dot + 1));
}

// The SHA-256 of a file's bytes in lower-case hex, read through the buffered reader; empty when
// the name is no regular file that can be read (the run's own read then says why).
std::string FileDigest(const std::string& path) {
  InputFile in;
  if (path.empty() || !in.Open(path)) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<unsigned char> block(1 << 16);
  for (size_t n; (n = in.Read(block.data(), block.size())) > 0;)
    if (EVP_DigestUpdate(context.get(), block.data(), n) != 1) return {};
  if (!in.ReadError().empty()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

// Cancels what the database is doing for the run once a stop is asked for: a run waiting for a
// lock another session holds would otherwise wait as long as that session keeps it. GDAL's
// AbortSQL sends libpq's cancel request (it may be called from any thread while the dataset
// lives), the server ends the statement, the statement fails and the run ends as stopped, its
// transaction rolled back. Requests repeat while the stop stands, since one that reaches the
// server between two statements has no effect. The watcher ends before the transaction is
// rolled back, so no cancel can meet the ROLLBACK.
class StopWatch {
 public:
  StopWatch(GDALDataset* dataset, const std::atomic<bool>* stop)
      : thread_([this, dataset, stop] { Run(dataset, stop); }) {}
  ~StopWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  void Run(GDALDataset* dataset, const std::atomic<bool>* stop) {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    std::unique_lock lock(mutex_);
    while (!done_) {
      wake_.wait_for(lock, std::chrono::milliseconds(200));
      if (done_ || !stop->load()) continue;
      lock.unlock();
      dataset->AbortSQL();
      lock.lock();
    }
    CPLPopErrorHandler();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members it uses exist
};

class OgrSink final : public RowSink {
 public:
  explicit OgrSink(const Driver& driver) : driver_(driver) {}
  ~OgrSink() override { Abort(); }

  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override;
  bool Write(const Row& row, const Position& where) override;
  bool Commit() override;
  void Abort() override;
  const std::string& Error() const override { return error_; }
  std::span<const std::string_view> Companions() const override {
    return FormatInfo(driver_.format).companions;
  }
  bool WritesPoints() const override { return true; }
  std::string AlreadyStored() const override { return alreadyStored_; }

 private:
  // What a column takes, read from the column itself: an existing table's column keeps its
  // type, and a value it cannot hold as it is fails the run rather than being changed.
  struct Cell {
    enum class Kind : uint8_t { kInteger, kReal, kText } kind = Kind::kText;
    int64_t min = 0, max = 0;  // kInteger
    int width = 0;             // kReal: numeric(width, precision); kText: characters; 0: any
    int precision = 0;         // kReal
    bool float32 = false;      // kReal
    std::string name;          // the column's name and type, for messages
    std::string type;
  };

  bool OpenFile(const std::string& target);
  bool OpenDatabase(const std::string& target, const SinkOptions& options);
  // The first value of the first row a query returns.
  bool QueryInteger(const std::string& sql, int64_t& value);
  // The same as text; empty without a row.
  bool QueryText(const std::string& sql, std::string& value);
  // Whether the table already holds the log (digest_), and if so alreadyStored_.
  bool LookUpStoredLog();
  // The statements that note the log as stored, run before the commit.
  std::vector<std::string> StoredLogStatements();
  // An existing column of ours (bigint, double precision) that a log's field of a wider kind
  // meets is widened: integers to double precision, numbers to text.
  bool FitColumn(int index, OGRFieldType wanted);
  bool DescribeCell(int index, Cell& cell);
  bool Misfit(size_t column, std::string_view value);
  // Puts a value into the feature's field of that column, as the column's type holds it: the
  // number the reader gave, or the text; false (with the reason) when it does not fit.
  bool SetValue(size_t column, std::string_view text, const orvane::Cell& given);
  bool CreateLayer(const char* name, char** layerOptions);
  bool AddFields(std::span<const Column> columns, bool appending);
  int AddField(const std::string& name, OGRFieldType type, int width, int precision,
               bool appending);
  bool CloseDataset();
  // Before the dataset closes: a layer that got no point at all still has its geometry type
  // and coordinate system.
  bool FinishPointlessLayer();
  // After it closes: the references GDAL's KML writer could not write, and the time stamps.
  bool FinishKml();
  // After it closes: FlatGeobuf's spatial index and feature count.
  bool FinishFgb();
  // A placemark's name (the line's address, else its number) and its time, from the GPS date and
  // time of the line where it has them.
  void SetPlacemarkNameAndTime(const Row& row);
  // Starts a transaction; on failure the output is abandoned.
  bool BeginTransaction();
  bool Fail(const std::string& what, bool withGdalReason = true);
  bool FailRow(const std::string& what, bool withGdalReason = true);
  int64_t LinesLeftOut() const override { return leftOut_; }

  const Driver& driver_;
  std::string error_;
  std::string table_;          // the database table, as PostgreSQL names it
  std::string digest_;         // the log's SHA-256, when the source is a file; else empty
  std::string shownSource_;    // the log's name as the table holds it
  std::string alreadyStored_;  // see AlreadyStored()
  std::vector<std::string> closing_;
  GDALDataset* dataset_ = nullptr;
  std::unique_ptr<StopWatch> watch_;  // while a database run may wait
  OGRLayer* layer_ = nullptr;
  OGRFeature* feature_ = nullptr;
  std::unique_ptr<OGRPoint> point_;
  OGRSpatialReference srs_;
  OutputTarget target_;
  // Every file GDAL writes for a file target goes through it; a failed write shows here.
  WriteLedger ledger_;
  bool staged_ = false;
  bool toStdout_ = false;
  bool inTransaction_ = false;
  std::string stagedName_;     // the file GDAL writes in the staging folder
  std::string finalName_;      // its name at the target
  std::string userTarget_;     // the target as the user gave it, for messages
  std::string checkedFolder_;  // the staging folder as GDAL names it, for messages
  std::string stagingFolder_;  // the staging folder on disk, for messages
  const std::atomic<bool>* stop_ = nullptr;
  std::vector<int> fields_;
  std::vector<Cell> cells_;
  int sourceField_ = -1;
  int lineField_ = -1;
  int64_t lines_ = 0;
  int64_t leftOut_ = 0;
  int64_t points_ = 0;     // features written with a point
  bool kmlMarks_ = false;  // a KML value held a carriage return or began with a space
  bool kmlTimes_ = false;  // a KML placemark got a time stamp
  bool emptyFgb_ = false;  // the FlatGeobuf layer without a point was written beside the output
  // KML: the driver's own fields for a placemark's <name> and <description> (which carries its
  // time until FinishKml makes it a <TimeStamp>), and the value columns they are taken from.
  int nameField_ = -1;
  int whenField_ = -1;
  std::vector<int> addressColumns_;
  int dateColumn_ = -1;
  int timeColumn_ = -1;
  std::vector<Padding> padding_;  // per value column
  std::string text_;
  std::string escaped_;
};

bool OgrSink::Fail(const std::string& what, bool withGdalReason) {
  std::string message = what;
  if (const int failed = ledger_.FirstError(); failed != 0 && withGdalReason) {
    // The system's reason for the write that failed first: what the driver says after it (a
    // table it could not find in a cut file) only follows from it.
    message += ": " + ReasonOf(failed);
  } else if (withGdalReason) {
    std::string reason = CPLGetLastErrorMsg();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    if (driver_.format == OutputFormat::kPostgis) reason = DatabaseReason(reason);
    // libpq's messages run over several lines; a message here is one.
    std::string flat;
    for (char c : reason) {
      if (c == '\n' || c == '\t') c = ' ';
      if (c != ' ' || (!flat.empty() && flat.back() != ' ')) flat += c;
    }
    reason = flat;
    // The user knows the output by the name given, not by the staging folder's.
    const std::string folder = userTarget_.rfind('/') == std::string::npos
                                   ? std::string()
                                   : userTarget_.substr(0, userTarget_.rfind('/') + 1);
    for (const std::string& staged : {checkedFolder_, stagingFolder_}) {
      if (staged.empty()) continue;
      for (size_t at; (at = reason.find(staged + "/")) != std::string::npos;)
        reason.replace(at, staged.size() + 1, folder);
    }
    if (!reason.empty()) message += ": " + reason;
  }
  error_ = WithoutPasswords(message);
  return false;
}

bool OgrSink::FailRow(const std::string& what, bool withGdalReason) {
  // The line's number among all lines: a format of points only leaves some out.
  return Fail("line " + std::to_string(lines_ + leftOut_ + 1) + ": " + what, withGdalReason);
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
  digest_.clear();
  alreadyStored_.clear();
  stop_ = options.stop;
  closing_ = options.closingStatements;
  ledger_.Clear();
  points_ = 0;
  kmlMarks_ = false;
  kmlTimes_ = false;
  emptyFgb_ = false;
  padding_.clear();
  for (const Column& c : columns) padding_.push_back(c.padding);
  const bool database = driver_.format == OutputFormat::kPostgis;
  if (database) {
    if (!OpenDatabase(target, options)) return false;
    // The log is looked at no further: the caller aborts.
    if (!alreadyStored_.empty()) return true;
  } else {
    if (!OpenFile(target)) return false;
  }

  srs_.importFromEPSG(4326);
  srs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::string layerName = database ? table_
                                : !options.layer.empty()
                                    ? options.layer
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
        // Without the index and the feature count in the header a reader scans the whole file
        // for any query (and some readers' box query never ends). GDAL's own index holds every
        // feature's box in memory, so GDAL writes the features as they come and FinishFgb adds
        // the index with bounded memory. The features then follow the index's order: the
        // line_no column gives the log's order back.
        layerOptions = CSLSetNameValue(layerOptions, "SPATIAL_INDEX", "NO");
        break;
      case OutputFormat::kPostgis:
        layerOptions = CSLSetNameValue(layerOptions, "GEOMETRY_NAME", "geom");
        // The name is made once, in OpenDatabase: the driver's own rewriting ("site-a" as
        // site_a) would create a table the next run does not find under the name given.
        layerOptions = CSLSetNameValue(layerOptions, "LAUNDER", "NO");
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
    feature_->SetField(sourceField_, shownSource_.c_str());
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
    if (std::string why = TargetMismatch(driver_.format, target); !why.empty()) {
      error_ = why;
      return false;
    }
    userTarget_ = target;
    // Through a symbolic link, the file it names gets the output and the link stays; a table's
    // files all go beside the one the name leads to.
    if (!target_.Resolve(target, {.companions = info.companions})) {
      error_ = target_.Error() == ReasonOf(EISDIR) ? target + " is a folder"
                                                   : target + ": " + target_.Error();
      return false;
    }
    finalName_ = BaseName(target_.FinalPath());
    stagedName_ = finalName_;
    if (driver_.format == OutputFormat::kMapInfo) {
      if (!EndsWithNoCase(finalName_, ".tab")) {
        // GDAL would make a folder of tables of any other name, and MapInfo opens only .tab.
        error_ = target + ": a MapInfo table's name ends in .tab";
        return false;
      }
      // GDAL names the companions in its own case; the target puts each under the user's.
      stagedName_ = Stem(finalName_) + ".tab";
    }
    // GDAL makes a folder of layers of a FlatGeobuf name without the extension; the file is
    // built under such a name and given the user's at the commit.
    if (driver_.format == OutputFormat::kFgb && !EndsWithNoCase(finalName_, ".fgb"))
      stagedName_ = finalName_ + ".fgb";
    if (!target_.StageFolder(stagedName_)) {
      error_ = "cannot write beside " + target + ": " + target_.Error();
      return false;
    }
    staged_ = true;
    std::error_code ec;
    stagingFolder_ = std::filesystem::absolute(target_.StagingFolder(), ec).string();
    // SQLite looks at the outcome of every write itself and fails the transaction, so a
    // GeoPackage is written straight to the disk, where SQLite's own file locking works.
    checkedFolder_ = driver_.format == OutputFormat::kGpkg ? stagingFolder_
                                                           : CheckedPath(stagingFolder_, ledger_);
    path = checkedFolder_ + "/" + stagedName_;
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
    Fail("cannot create " + (toStdout_ ? std::string("the output") : userTarget_));
    Abort();
    return false;
  }
  return true;
}

bool OgrSink::OpenDatabase(const std::string& target, const SinkOptions& options) {
  if (std::string problem = ConnectionProblem(target); !problem.empty()) {
    error_ = std::move(problem);
    return false;
  }
  // A URI alone is GDAL's when it has the driver's prefix.
  const std::string given = StartsWithNoCase(target, "PG:") ? target : "PG:" + target;
  // PostgreSQL folds an unquoted name to lower case: so does the table's name, so that
  // --layer Site_A can be queried as site_a. Every other character stays as given.
  table_ = options.layer.empty() ? std::string(kDefaultTable) : Lower(options.layer);
  if (const std::string problem = TableNameProblem(table_); !problem.empty()) {
    error_ = problem;
    return false;
  }
  {
    std::string utf8;
    AppendUtf8(utf8, options.sourceName);
    shownSource_.clear();
    AppendForTarget(shownSource_, utf8, driver_.characters);
  }
  // Read before connecting: nothing waits on the database meanwhile.
  digest_ = FileDigest(options.sourceName);
  const std::string connection = WithConnectTimeout(given, kConnectTimeoutSeconds);
  const char* const drivers[] = {driver_.name, nullptr};
  dataset_ = GDALDataset::FromHandle(
      GDALOpenEx(connection.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr));
  if (!dataset_) return Fail("cannot connect to the database");
  if (options.stop) watch_ = std::make_unique<StopWatch>(dataset_, options.stop);
  // One transaction for the whole run, the table's creation included: a failed or stopped run
  // leaves the table as it was, and other sessions never see half a log.
  if (!BeginTransaction()) return false;

  // Without PostGIS the driver would make the point column a bytea that no GIS reads.
  int64_t postgis = 0;
  if (!QueryInteger("SELECT CASE WHEN to_regtype('geometry') IS NULL THEN 0 ELSE 1 END", postgis)) {
    Fail("cannot query the database");
    Abort();
    return false;
  }
  if (postgis == 0) {
    error_ =
        "the database has no PostGIS: its administrator can add it with CREATE EXTENSION postgis";
    Abort();
    return false;
  }
  // Runs into one table take turns, from before they look for the table until they commit: two
  // runs that both found no table, or no column of a name, would both create it, and one would
  // fail. The lock goes with the transaction. Only numbers reach the SQL.
  int64_t locked = 0;
  const std::string lock = "SELECT count(*) FROM (SELECT pg_advisory_xact_lock(" +
                           std::to_string(kLockSpace) + ", " +
                           std::to_string(static_cast<int32_t>(Fnv1a(table_))) + ")) AS l";
  if (!QueryInteger(lock, locked)) {
    Fail("cannot lock the table " + table_);
    Abort();
    return false;
  }
  // Looked up under the table's lock: a run storing the same log meanwhile has committed.
  return LookUpStoredLog();
}

bool OgrSink::LookUpStoredLog() {
  if (digest_.empty()) return true;
  int64_t registry = 0;
  if (!QueryInteger(std::string("SELECT CASE WHEN to_regclass(") + SqlLiteral(kStoredLogsTable) +
                        ") IS NULL THEN 0 ELSE 1 END",
                    registry)) {
    Fail("cannot query the database");
    Abort();
    return false;
  }
  if (registry == 0) return true;
  std::string stored;
  if (!QueryText(std::string("SELECT coalesce(source_file, '') FROM ") + kStoredLogsTable +
                     " WHERE table_name = " + SqlLiteral(table_) +
                     " AND sha256 = " + SqlLiteral(digest_) + " LIMIT 1",
                 stored)) {
    Fail("cannot query the table " + std::string(kStoredLogsTable));
    Abort();
    return false;
  }
  // Without a row `stored` is empty; a row always names its log.
  if (!stored.empty())
    alreadyStored_ = "the table " + table_ +
                     " already holds this log (the same bytes, stored as \"" + stored + "\")";
  return true;
}

std::vector<std::string> OgrSink::StoredLogStatements() {
  if (digest_.empty()) return {};
  const std::string registry = kStoredLogsTable;
  // Made by the first run that stores a log; two first runs into different tables take turns
  // there. Only numbers and our own texts reach the SQL, the names as literals.
  return {
      "SELECT pg_advisory_xact_lock(" + std::to_string(kLockSpace) + ", " +
          std::to_string(static_cast<int32_t>(Fnv1a(registry))) + ")",
      "CREATE TABLE IF NOT EXISTS " + registry +
          " (table_name varchar NOT NULL, sha256 char(64) NOT NULL, source_file varchar NOT NULL, "
          "stored_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (table_name, sha256))",
      "INSERT INTO " + registry + " (table_name, sha256, source_file) VALUES (" +
          SqlLiteral(table_) + ", " + SqlLiteral(digest_) + ", " + SqlLiteral(shownSource_) + ")",
  };
}

bool OgrSink::QueryInteger(const std::string& sql, int64_t& value) {
  CPLErrorReset();
  OGRLayer* result = dataset_->ExecuteSQL(sql.c_str(), nullptr, nullptr);
  if (!result) return false;
  OGRFeature* row = result->GetNextFeature();
  const bool ok = row && row->GetFieldCount() > 0 && CPLGetLastErrorType() != CE_Failure;
  if (ok) value = row->GetFieldAsInteger64(0);
  OGRFeature::DestroyFeature(row);
  dataset_->ReleaseResultSet(result);
  return ok;
}

bool OgrSink::QueryText(const std::string& sql, std::string& value) {
  CPLErrorReset();
  value.clear();
  OGRLayer* result = dataset_->ExecuteSQL(sql.c_str(), nullptr, nullptr);
  if (!result) return CPLGetLastErrorType() != CE_Failure;
  OGRFeature* row = result->GetNextFeature();
  const bool ok = CPLGetLastErrorType() != CE_Failure;
  if (ok && row && row->GetFieldCount() > 0) value = row->GetFieldAsString(0);
  OGRFeature::DestroyFeature(row);
  dataset_->ReleaseResultSet(result);
  return ok;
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
  if (database) all.push_back({.title = "source_file", .kind = FieldKind::kText});
  // FlatGeobuf's index puts the features in spatial order: the line's number keeps the log's.
  if (database || driver_.format == OutputFormat::kFgb)
    all.push_back({.title = "line_no", .kind = FieldKind::kInteger});
  const size_t own = all.size();
  all.insert(all.end(), columns.begin(), columns.end());
  if (database)
    for (size_t i = own; i < all.size(); ++i) all[i].title = DatabaseColumnName(all[i]);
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
    if (database && appending && i >= own && !FitColumn(index, type)) {
      Abort();
      return false;
    }
    if (i < own) {  // source_file and line_no are set apart from the values
      (database && i == 0 ? sourceField_ : lineField_) = index;
      continue;
    }
    Cell cell;
    if (!DescribeCell(index, cell)) {
      Abort();
      return false;
    }
    cells_.push_back(std::move(cell));
    fields_.push_back(index);
  }
  nameField_ = whenField_ = dateColumn_ = timeColumn_ = -1;
  addressColumns_.clear();
  if (driver_.format == OutputFormat::kKml) {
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

// Logs of every format share the table, and a field of one format may be a number where
// another's of the same name is a text (a receiver's integer marker, another's marker words), or
// an integer where another's is a decimal: the column holds the widest kind any log brought, so
// logs go in in any order and every value stays. Only the types this program makes are widened;
// a column the table's owner typed otherwise keeps its type, and a value that does not fit it
// fails the run (SetValue).
bool OgrSink::FitColumn(int index, OGRFieldType wanted) {
  const OGRFieldDefn* have = layer_->GetLayerDefn()->GetFieldDefn(index);
  const auto rank = [](OGRFieldType type) {
    return type == OFTInteger64 ? 0 : type == OFTReal ? 1 : type == OFTString ? 2 : -1;
  };
  const bool ours = have->GetSubType() == OFSTNone && have->GetWidth() == 0 &&
                    (have->GetType() == OFTInteger64 || have->GetType() == OFTReal);
  if (!ours || rank(wanted) <= rank(have->GetType())) return true;
  const std::string column = have->GetNameRef();
  if (have->GetType() == OFTInteger64 && wanted == OFTReal) {
    // A double holds every integer up to 2^53 exactly; a column holding a larger one becomes
    // text instead, which keeps it.
    int64_t beyond = 0;
    if (!QueryInteger("SELECT count(*) FROM " + QuotedTable(table_) + " WHERE abs(" +
                          QuotedIdentifier(column) + ") > 9007199254740992",
                      beyond))
      return Fail("cannot read the column " + column);
    if (beyond > 0) wanted = OFTString;
  }
  OGRFieldDefn wider(column.c_str(), wanted);
  if (layer_->AlterFieldDefn(index, &wider, ALTER_TYPE_FLAG) != OGRERR_NONE)
    return Fail("cannot make the column " + column + " of the table " + table_ + " hold " +
                (wanted == OFTReal ? "decimals" : "texts"));
  return true;
}

bool OgrSink::DescribeCell(int index, Cell& cell) {
  const OGRFieldDefn* defn = layer_->GetLayerDefn()->GetFieldDefn(index);
  const bool database = driver_.format == OutputFormat::kPostgis;
  cell.name = defn->GetNameRef();
  const int width = database ? defn->GetWidth() : 0;
  switch (defn->GetType()) {
    case OFTInteger:
      if (defn->GetSubType() == OFSTBoolean) break;
      cell.kind = Cell::Kind::kInteger;
      if (defn->GetSubType() == OFSTInt16) {
        cell.min = INT16_MIN, cell.max = INT16_MAX, cell.type = "16-bit integer";
      } else {
        cell.min = INT32_MIN, cell.max = INT32_MAX, cell.type = "32-bit integer";
      }
      break;
    case OFTInteger64:
      cell.kind = Cell::Kind::kInteger;
      cell.min = INT64_MIN, cell.max = INT64_MAX, cell.type = "64-bit integer";
      break;
    case OFTReal:
      cell.kind = Cell::Kind::kReal;
      cell.float32 = defn->GetSubType() == OFSTFloat32;
      cell.type = cell.float32 ? "32-bit floating point" : "floating point";
      if (width > 0) {
        cell.width = width;
        cell.precision = defn->GetPrecision();
        cell.type = "numeric(" + std::to_string(width) + "," + std::to_string(cell.precision) + ")";
      }
      break;
    case OFTString:
      cell.kind = Cell::Kind::kText;
      cell.width = width;
      cell.type = width > 0 ? "text of at most " + std::to_string(width) + " characters" : "text";
      break;
    default:
      break;
  }
  if (cell.type.empty()) {
    // A date, a boolean, a list...: nothing of a log's text goes into it unchanged.
    Fail("the column " + cell.name + " of " + (database ? "the table " : "the layer ") +
             layer_->GetName() + " holds " + OGRFieldDefn::GetFieldTypeName(defn->GetType()) +
             " values, which this output does not write",
         false);
    return false;
  }
  if (cell.kind == Cell::Kind::kInteger && width > 0 && width < 19) {
    // numeric(w, 0) read as an integer column: w digits at most.
    int64_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    cell.min = std::max(cell.min, -(limit - 1));
    cell.max = std::min(cell.max, limit - 1);
    cell.type = "numeric(" + std::to_string(width) + ",0)";
  }
  return true;
}

bool OgrSink::Misfit(size_t column, std::string_view value) {
  const Cell& cell = cells_[column];
  const bool database = driver_.format == OutputFormat::kPostgis;
  return FailRow(Shown(value) + " does not fit the column " + cell.name + " (" + cell.type +
                     ") of " + (database ? "the table " : "the layer ") + layer_->GetName(),
                 false);
}

bool OgrSink::SetValue(size_t i, std::string_view text, const orvane::Cell& given) {
  const int field = fields_[i];
  const Cell& cell = cells_[i];
  if (given.absent) {
    // A type the line leaves out has no value, text or number alike.
    feature_->SetFieldNull(field);
    return true;
  }
  // A text keeps all but the padding its log format adds; a number may stand in spaces.
  const std::string_view value =
      cell.kind == Cell::Kind::kText ? TrimPadding(text, padding_[i]) : TrimSpaces(text);
  switch (cell.kind) {
    case Cell::Kind::kInteger: {
      // An empty value is no value; anything else goes in exactly or fails the run. A number
      // comes as the reader gave it; only a text (into a table that typed the column
      // otherwise) is read.
      int64_t number = 0;
      const bool whole =
          given.number == orvane::Cell::Number::kInteger
              ? (number = given.integer, true)
              : given.number == orvane::Cell::Number::kNone && ParseWhole(value, number);
      if (value.empty())
        feature_->SetFieldNull(field);
      else if (whole && number >= cell.min && number <= cell.max)
        feature_->SetField(field, static_cast<GIntBig>(number));
      else
        return Misfit(i, value);
      break;
    }
    case Cell::Kind::kReal: {
      double number = 0.0;
      if (value.empty()) {
        feature_->SetFieldNull(field);
        break;
      }
      if (given.number != orvane::Cell::Number::kNone)
        number = given.real;
      else if (!ParseFinite(value, number))
        return Misfit(i, value);
      // An integer beyond 2^53 would be stored rounded.
      if (!std::isfinite(number) || (given.number == orvane::Cell::Number::kInteger &&
                                     std::fabs(number) > 9007199254740992.0))
        return Misfit(i, value);
      if (cell.float32) {
        // The float nearest the value, written back, must read as the value.
        char shortest[32];
        const auto single = static_cast<float>(number);
        auto [end, ec] = std::to_chars(shortest, shortest + sizeof shortest, single);
        double back = 0.0;
        if (ec != std::errc() || std::from_chars(shortest, end, back).ec != std::errc() ||
            back != number || !std::isfinite(single))
          return Misfit(i, value);
      }
      if (cell.width > 0) {
        // numeric(w, p) rounds to p decimals without a word, and refuses more than w - p
        // digits before the point.
        int whole = 0, fraction = 0;
        DecimalDigits(value, whole, fraction);
        if (fraction > cell.precision || whole > cell.width - cell.precision)
          return Misfit(i, value);
      }
      feature_->SetField(field, number);
      break;
    }
    case Cell::Kind::kText: {
      text_.clear();
      AppendUtf8(text_, value);
      // The driver would cut a longer text to the column's width.
      if (cell.width > 0 && Utf8Length(text_) > static_cast<size_t>(cell.width))
        return Misfit(i, value);
      const char* out = text_.c_str();
      if (NeedsEscape(text_, driver_.characters)) {
        escaped_.clear();
        AppendForTarget(escaped_, text_, driver_.characters);
        out = escaped_.c_str();
      }
      if (driver_.characters == Characters::kXml &&
          ((!text_.empty() && text_[0] == ' ') || text_.find('\r') != std::string::npos))
        kmlMarks_ = true;
      feature_->SetField(field, out);
      break;
    }
  }
  return true;
}

bool OgrSink::Write(const Row& row, const Position& where) {
  if (!feature_) {
    if (error_.empty()) error_ = "the output is not open";
    return false;
  }
  if (row.size() != fields_.size()) {
    error_ = "line " + std::to_string(lines_ + leftOut_ + 1) + " has " +
             std::to_string(row.size()) + " values for " + std::to_string(fields_.size()) +
             " columns";
    return false;
  }
  QuietErrors quiet;
  for (size_t i = 0; i < row.size(); ++i)
    if (!SetValue(i, row.Text(i), row[i])) return false;
  // The line's number among all lines, those left out included.
  if (lineField_ >= 0) feature_->SetField(lineField_, static_cast<GIntBig>(lines_ + leftOut_ + 1));
  if (driver_.format == OutputFormat::kKml && where.valid) SetPlacemarkNameAndTime(row);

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
  if (lines_ == 0) {
    // The first feature makes the table: a GeoPackage stamps it with its change time, and the
    // database reads here once whether it takes the lines through COPY. The options are set for
    // that call only, as setting one costs more than writing a line of most formats.
    ChangeDate date(driver_.format);
    std::optional<ThreadOption> copy;
    if (driver_.format == OutputFormat::kPostgis) copy.emplace("PG_USE_COPY", "YES");
    result = layer_->CreateFeature(feature_);
  } else {
    result = layer_->CreateFeature(feature_);
  }
  if (OGRGeometry* geometry = feature_->StealGeometry())
    point_.reset(static_cast<OGRPoint*>(geometry));
  if (!point_) point_ = std::make_unique<OGRPoint>();
  if (result != OGRERR_NONE) return FailRow("cannot write it");
  ++lines_;

  if (inTransaction_ && driver_.format == OutputFormat::kGpkg &&
      lines_ % kFeaturesPerTransaction == 0) {
    // A commit stamps the tables with their change time.
    ChangeDate date(driver_.format);
    if (dataset_->CommitTransaction() != OGRERR_NONE ||
        dataset_->StartTransaction() != OGRERR_NONE) {
      inTransaction_ = false;
      return Fail("cannot commit a transaction");
    }
  }
  return true;
}

bool OgrSink::CloseDataset() {
  watch_.reset();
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
  // A write GDAL did not look at counts as much as one it reported.
  return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal &&
         ledger_.FirstError() == 0;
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
  if (driver_.format != OutputFormat::kFgb || !staged_) return true;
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

void OgrSink::SetPlacemarkNameAndTime(const Row& row) {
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

bool OgrSink::FinishKml() {
  if ((!kmlMarks_ && !kmlTimes_) || !staged_) return true;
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
  while (ok) {
    const ssize_t n = ::getline(&line, &capacity, in);
    if (n <= 0) break;
    std::string_view text(line, static_cast<size_t>(n));
    done.clear();
    if (kmlTimes_ && text.size() > kOpen.size() + kClose.size() && text.starts_with(kOpen) &&
        text.ends_with(kClose)) {
      done += "\t<TimeStamp><when>";
      done += text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
      done += "</when></TimeStamp>\n";
    } else {
      for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, kSpaceMark.size()) == kSpaceMark) {
          done.push_back(' ');
          i += kSpaceMark.size() - 1;
        } else if (text[i] == '\r') {
          done += "&#13;";
        } else {
          done.push_back(text[i]);
        }
      }
    }
    ok = std::fwrite(done.data(), 1, done.size(), out) == done.size();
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

bool OgrSink::FinishFgb() {
  if (driver_.format != OutputFormat::kFgb || !staged_) return true;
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

bool OgrSink::Commit() {
  if (!dataset_) {
    if (error_.empty()) error_ = "the output is not open";
    return false;
  }
  if (!alreadyStored_.empty()) {
    // Nothing of the log was written: its transaction ends as it began.
    Abort();
    return true;
  }
  QuietErrors quiet;
  ChangeDate date(driver_.format);
  if (!FinishPointlessLayer()) {
    Abort();
    return false;
  }
  if (driver_.format == OutputFormat::kPostgis) {
    // Ends the COPY of the lines, where the server tells which line it refused.
    CPLErrorReset();
    dataset_->FlushCache();
    if (CPLGetLastErrorType() == CE_Failure) {
      Fail("the database refused the lines");
      Abort();
      return false;
    }
  }
  std::vector<std::string> closing = StoredLogStatements();
  closing.insert(closing.end(), closing_.begin(), closing_.end());
  for (const std::string& sql : closing) {
    CPLErrorReset();
    OGRLayer* result = dataset_->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    if (result) dataset_->ReleaseResultSet(result);
    if (CPLGetLastErrorType() == CE_Failure) {
      Fail("the database refused the statement that follows the lines");
      Abort();
      return false;
    }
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

void OgrSink::Abort() {
  QuietErrors quiet;
  watch_.reset();
  ChangeDate date(driver_.format);
  if (dataset_ && inTransaction_) dataset_->RollbackTransaction();
  inTransaction_ = false;
  CloseDataset();
  if (staged_) target_.Abort();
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
