// A PostGIS table through GDAL/OGR: one point feature per output line (ogr_layer.h), appended
// to a table that logs of every format share. The run is one transaction: nothing of it is
// visible until Commit, and Abort rolls back.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <openssl/evp.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/file.h"
#include "export/gdal_errors.h"
#include "export/ogr_layer.h"
#include "export/sinks.h"

namespace orvane {

namespace {

using namespace ogr;

constexpr const char* kDefaultTable = "orvane_lines";
// How long a connection attempt may take when the connection string sets no limit: libpq waits
// for an unreachable host as long as the system lets a connection attempt run, minutes, and no
// stop request reaches it there.
constexpr int kConnectTimeoutSeconds = 20;
// The first key of the advisory locks this program takes (a table's name gives the second), so
// they meet no other program's locks of the same second key.
constexpr int32_t kLockSpace = 0x4F52564E;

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

class DatabaseSink final : public LayerSink {
 public:
  explicit DatabaseSink(const OutputFormatInfo& info) : LayerSink(info) {}
  ~DatabaseSink() override { Abort(); }

  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override;
  bool Write(const Row& row, const Position& where) override;
  bool Commit() override;
  void Abort() override;
  std::string AlreadyStored() const override { return alreadyStored_; }

 private:
  std::string Reason() const override;
  OGRErr CreateFirstFeature() override;
  bool OpenDatabase(const std::string& target, const SinkOptions& options);
  bool AddColumns(std::span<const Column> columns, bool appending);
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
  bool FitColumn(int index, OGRFieldType wanted) override;

  std::string table_;          // the database table, as PostgreSQL names it
  std::string digest_;         // the log's SHA-256, when the source is a file; else empty
  std::string shownSource_;    // the log's name as the table holds it
  std::string alreadyStored_;  // see AlreadyStored()
  std::vector<std::string> closing_;
  std::unique_ptr<StopWatch> watch_;  // while a database run may wait
  int sourceField_ = -1;
};

std::string DatabaseSink::Reason() const {
  return OneLine(DatabaseReason(LastGdalMessage()));
}

bool DatabaseSink::Open(const std::string& target, std::span<const Column> columns,
                        const SinkOptions& options) {
  Abort();
  error_.clear();
  RegisterDrivers();
  QuietErrors quiet;
  StartRun(columns, options);
  digest_.clear();
  alreadyStored_.clear();
  closing_ = options.closingStatements;
  if (!OpenDatabase(target, options)) return false;
  // The log is looked at no further: the caller aborts.
  if (!alreadyStored_.empty()) return true;

  srs_.importFromEPSG(4326);
  srs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  layer_ = dataset_->GetLayerByName(table_.c_str());
  const bool appending = layer_ != nullptr;
  CPLErrorReset();
  if (!layer_) {
    ThreadOption copy("PG_USE_COPY", "YES");
    if (!CreateLayer(table_.c_str())) return false;
  }
  if (!AddColumns(columns, appending)) return false;

  feature_ = OGRFeature::CreateFeature(layer_->GetLayerDefn());
  // Set once: the feature is reused for every line and keeps the value.
  feature_->SetField(sourceField_, shownSource_.c_str());
  point_ = std::make_unique<OGRPoint>();
  return true;
}

bool DatabaseSink::OpenDatabase(const std::string& target, const SinkOptions& options) {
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

bool DatabaseSink::LookUpStoredLog() {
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

std::vector<std::string> DatabaseSink::StoredLogStatements() {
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

bool DatabaseSink::QueryInteger(const std::string& sql, int64_t& value) {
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

bool DatabaseSink::QueryText(const std::string& sql, std::string& value) {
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

bool DatabaseSink::AddColumns(std::span<const Column> columns, bool appending) {
  // The database's own columns take part in the naming, so no log column can take their names.
  std::vector<Column> all;
  all.push_back({.title = "source_file", .kind = FieldKind::kText});
  all.push_back({.title = "line_no", .kind = FieldKind::kInteger});
  const size_t own = all.size();
  all.insert(all.end(), columns.begin(), columns.end());
  for (size_t i = own; i < all.size(); ++i) all[i].title = DatabaseColumnName(all[i]);
  std::vector<std::string> names = UniqueColumnNames(all, driver_.maxName, true);
  // PostgreSQL folds unquoted names to lower case; so does GDAL's driver, so the table can be
  // queried without quotes.
  for (std::string& n : names)
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<int> ownFields;
  if (!AddFields(all, own, names, appending, ownFields)) return false;
  sourceField_ = ownFields[0];
  lineField_ = ownFields[1];
  return true;
}

// Logs of every format share the table, and a field of one format may be a number where
// another's of the same name is a text (a receiver's integer marker, another's marker words), or
// an integer where another's is a decimal: the column holds the widest kind any log brought, so
// logs go in in any order and every value stays. Only the types this program makes are widened;
// a column the table's owner typed otherwise keeps its type, and a value that does not fit it
// fails the run (SetValue).
bool DatabaseSink::FitColumn(int index, OGRFieldType wanted) {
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

bool DatabaseSink::Write(const Row& row, const Position& where) {
  QuietErrors quiet;
  return PutValues(row) && PutFeature(where);
}

OGRErr DatabaseSink::CreateFirstFeature() {
  // The database reads here once whether it takes the lines through COPY.
  ThreadOption copy("PG_USE_COPY", "YES");
  return layer_->CreateFeature(feature_);
}

bool DatabaseSink::Commit() {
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
  // Ends the COPY of the lines, where the server tells which line it refused.
  CPLErrorReset();
  dataset_->FlushCache();
  if (CPLGetLastErrorType() == CE_Failure) {
    Fail("the database refused the lines");
    Abort();
    return false;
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
      Fail("the database refused the lines");
      Abort();
      return false;
    }
  }
  watch_.reset();
  if (!CloseDataset()) {
    Fail("cannot finish the output");
    Abort();
    return false;
  }
  return true;
}

void DatabaseSink::Abort() {
  QuietErrors quiet;
  watch_.reset();
  if (dataset_ && inTransaction_) dataset_->RollbackTransaction();
  inTransaction_ = false;
  CloseDataset();
}

}  // namespace

std::unique_ptr<RowSink> MakeDatabaseSink(OutputFormat format) {
  const OutputFormatInfo& info = FormatInfo(format);
  if (!info.gdal.name || !info.database) return nullptr;
  return std::make_unique<DatabaseSink>(info);
}

}  // namespace orvane
