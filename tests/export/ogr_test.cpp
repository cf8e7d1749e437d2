// The GIS writers, read back by other programs than the one that wrote them: GeoJSON through
// Python's json module, GeoPackage through sqlite3 (the point blobs decoded by hand), MapInfo,
// KML and FlatGeobuf through GDAL's command-line readers. Each output is brought to one plain
// form, the column types and every row with its point, and compared with what was written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/geodesy.h"
#include "export/export_support.h"
#include "export/formats.h"
#include "export/sinks.h"
#include "support/cells.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::Capture;
using testing::Col;
using testing::Padded;
using testing::ShellQuote;

using testing::ReadFile;
using testing::TempDir;

// Prints "name:type ..." and one "v|v|...|point" line per feature for the named columns.
constexpr const char* kReader = R"PY(
import json, math, sqlite3, struct, subprocess, sys

fmt, path, names = sys.argv[1], sys.argv[2], sys.argv[3].split(',')

def num(v):
    return repr(float(v)) if isinstance(v, float) else str(v)

def point(coords):
    if coords is None:
        return 'NULL'
    return 'POINT(' + ' '.join('nan' if math.isnan(c) else '%.6f' % c for c in coords) + ')'

def kind(t):
    t = t.lower()
    for word, k in (('int', 'integer'), ('real', 'real'), ('double', 'real'), ('float', 'real')):
        if word in t:
            return k
    return 'string'

types, rows = {}, []
if fmt == 'json':
    doc = json.load(open(path, encoding='utf-8'))
    for f in doc['features']:
        props = f['properties']
        for n in names:
            v = props.get(n)
            if v is not None:
                types[n] = {int: 'integer', float: 'real', str: 'string'}[type(v)]
        g = f['geometry']
        rows.append([None if props.get(n) is None else num(props[n]) for n in names]
                    + [point(g['coordinates'] if g else None)])
elif fmt == 'gpkg':
    db = sqlite3.connect(path)
    table, geom = db.execute('SELECT table_name, column_name FROM gpkg_geometry_columns').fetchone()
    for _, n, t, *_ in db.execute('PRAGMA table_info("%s")' % table):
        types[n] = kind(t)
    cols = ', '.join('"%s"' % n for n in names + [geom])
    for r in db.execute('SELECT %s FROM "%s" ORDER BY fid' % (cols, table)):
        blob, coords = r[-1], None
        if blob is not None:
            flags = blob[3]
            order = '<' if flags & 1 else '>'
            envelope = [0, 32, 48, 48, 64][(flags >> 1) & 7]
            wkb = blob[8 + envelope:]
            wkb_order = '<' if wkb[0] == 1 else '>'
            gtype = struct.unpack(wkb_order + 'I', wkb[1:5])[0]
            dims = 3 if gtype in (1001, 0x80000001) else 2
            coords = struct.unpack(wkb_order + 'd' * dims, wkb[5:5 + 8 * dims])
            if not (flags >> 4) & 1 and all(math.isnan(c) for c in coords[:2]):
                coords = None
        rows.append([None if v is None else num(v) for v in r[:-1]] + [point(coords)])
else:
    info = subprocess.run(['ogrinfo', '-so', '-al', '-nomd', path], capture_output=True,
                          text=True, check=True).stdout
    for line in info.splitlines():
        n, _, t = line.partition(': ')
        if n in names:
            types[n] = kind(t.split(' ')[0])
    import csv, io
    text = subprocess.run(['ogr2ogr', '-f', 'CSV', '/vsistdout/', path, '-lco', 'GEOMETRY=AS_WKT'],
                          capture_output=True, text=True, check=True).stdout
    for r in csv.DictReader(io.StringIO(text)):
        values = []
        for n in names:
            v = r.get(n, '')
            if v == '' and types.get(n) != 'string':
                values.append(None)
            elif types.get(n) == 'integer':
                values.append(str(int(v)))
            elif types.get(n) == 'real':
                values.append(repr(float(v)))
            else:
                values.append(v)
        wkt = r.get('WKT', '')
        coords = None
        if wkt and 'EMPTY' not in wkt:
            coords = [float(c) for c in wkt[wkt.index('(') + 1:wkt.index(')')].split()]
        values.append(point(coords))
        rows.append(values)

print(' '.join('%s:%s' % (n, types.get(n, '?')) for n in names))
for r in rows:
    print('|'.join('NULL' if v is None else v for v in r))
)PY";

struct Line {
  std::vector<std::string> values;
  Position where;
};

// A channel, a level, a MAC with leading zeros, a padded name holding a comma and a byte that
// is no UTF-8 (Windows-1252 e-acute) or spaces of its own before it, and a series of two levels,
// the first one empty.
const std::vector<Column> kColumns = {
    Col("Channel", FieldKind::kInteger), Col("Level (dBm)", FieldKind::kDecimal, 2),
    Col("MAC", FieldKind::kMac),         Padded(Col("SSID", FieldKind::kText)),
    Col("RSSI", FieldKind::kInteger),    Col("RSSI", FieldKind::kInteger)};
const char* const kNames = "Channel,Level_dBm,MAC,SSID,RSSI_1,RSSI_2";

const std::vector<Line> kLines = {
    {{"6", "-89.88", "000A959D6816", "caf\xE9, bar                      ", "", "-70"}, {}},
    {{"11", "-45.5", "00-0C-41-4B-8B-3A", "         net", "-61", "-62"},
     {true, false, 13.405, 52.52, 0.0}},
    {{"149", "0.25", "000000000001", "x", "-90", ""}, {true, true, -0.1278, 51.5074, 35.5}},
};

bool WriteLines(RowSink& sink, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    std::vector<std::string_view> values(line.values.begin(), line.values.end());
    if (!sink.Write(testing::CellsOf(values), line.where)) return false;
  }
  return true;
}

class OgrSink : public ::testing::Test {
 protected:
  void SetUp() override { dir.Write("reader.py", std::string(kReader)); }
  // The output in its plain form, or the reader's complaint.
  std::string Read(const std::string& kind, const std::string& path,
                   const std::string& names = kNames) {
    return Capture("python3 " + ShellQuote(dir.Path("reader.py")) + " " + kind + " " +
                   ShellQuote(path) + " " + ShellQuote(names) + " 2>&1");
  }
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
};

struct FormatCase {
  OutputFormat format;
  const char* file;
  const char* reader;
  const char* expected;
};

TEST_F(OgrSink, EachFormatReadsBackWithTypesValuesAndPoints) {
  const char* const types =
      "Channel:integer Level_dBm:real MAC:string SSID:string RSSI_1:integer RSSI_2:integer\n";
  const char* const rows3d =
      "6|-89.88|000A959D6816|caf\xC3\xA9, bar|NULL|-70|NULL\n"
      "11|-45.5|00-0C-41-4B-8B-3A|         net|-61|-62|POINT(13.405000 52.520000)\n"
      "149|0.25|000000000001|x|-90|NULL|POINT(-0.127800 51.507400 35.500000)\n";
  // Where the layer has one dimension, a 2D fix's altitude is not a number.
  const char* const rowsNan =
      "6|-89.88|000A959D6816|caf\xC3\xA9, bar|NULL|-70|NULL\n"
      "11|-45.5|00-0C-41-4B-8B-3A|         net|-61|-62|POINT(13.405000 52.520000 nan)\n"
      "149|0.25|000000000001|x|-90|NULL|POINT(-0.127800 51.507400 35.500000)\n";
  // MapInfo points are 2D, and its numeric columns have no empty value: an empty one reads 0.
  const char* const rows2d =
      "6|-89.88|000A959D6816|caf\xC3\xA9, bar|0|-70|NULL\n"
      "11|-45.5|00-0C-41-4B-8B-3A|         net|-61|-62|POINT(13.405000 52.520000)\n"
      "149|0.25|000000000001|x|-90|0|POINT(-0.127800 51.507400)\n";
  // GDAL's KML reader drops the spaces a value begins with; the file holds them, as an XML
  // parser reads them (StructuredValues.NamesKeepTheirSpacesAndCharactersInEveryFormat). A
  // placemark needs a point: the line without one is left out.
  std::string rowsKml = rows3d;
  rowsKml.replace(rowsKml.find("         net"), 12, "net");
  rowsKml.erase(0, rowsKml.find('\n') + 1);
  const FormatCase cases[] = {
      {OutputFormat::kGeoJson, "walk.geojson", "json", rows3d},
      {OutputFormat::kGpkg, "walk.gpkg", "gpkg", rowsNan},
      {OutputFormat::kMapInfo, "walk.tab", "ogr", rows2d},
      {OutputFormat::kKml, "walk.kml", "ogr", rowsKml.c_str()},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    auto sink = MakeRowSink(c.format);
    ASSERT_TRUE(sink);
    SinkOptions options;
    ASSERT_TRUE(sink->Open(dir.Path(c.file), kColumns, options)) << sink->Error();
    ASSERT_TRUE(WriteLines(*sink, kLines)) << sink->Error();
    ASSERT_TRUE(sink->Commit()) << sink->Error();
    EXPECT_EQ(Read(c.reader, dir.Path(c.file)), std::string(types) + c.expected);
  }
  std::vector<std::string> files = Listing();
  EXPECT_EQ(files, (std::vector<std::string>{"reader.py", "walk.dat", "walk.geojson", "walk.gpkg",
                                             "walk.id", "walk.kml", "walk.map", "walk.tab"}));
}

// Positions in a floor plan's metres (carried as degrees) go out as metres, in the same local
// engineering system as a coverage map of the plan; formats that hold places on the earth only
// refuse them and write nothing.
TEST_F(OgrSink, PlanMetresGoOutAsMetresInThePlansSystem) {
  const Position at{true, false, PlanMetres::ToDegrees(12.5), PlanMetres::ToDegrees(-3), 0};
  struct Case {
    OutputFormat format;
    const char* file;
    bool written;
  };
  const Case cases[] = {
      {OutputFormat::kGpkg, "plan.gpkg", true},   {OutputFormat::kFgb, "plan.fgb", true},
      {OutputFormat::kMapInfo, "plan.tab", true}, {OutputFormat::kGeoJson, "plan.geojson", false},
      {OutputFormat::kKml, "plan.kml", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto sink = MakeRowSink(c.format);
    ASSERT_TRUE(sink);
    SinkOptions options;
    options.planMetres = true;
    const std::string path = dir.Path(c.file);
    if (!c.written) {
      EXPECT_FALSE(
          sink->Open(path, std::vector<Column>{Col("RSSI", FieldKind::kInteger)}, options));
      EXPECT_NE(sink->Error().find("floor plan's metres"), std::string::npos) << sink->Error();
      sink->Abort();
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    ASSERT_TRUE(sink->Open(path, std::vector<Column>{Col("RSSI", FieldKind::kInteger)}, options))
        << sink->Error();
    ASSERT_TRUE(sink->Write(testing::CellsOf({"-61"}), at)) << sink->Error();
    ASSERT_TRUE(sink->Commit()) << sink->Error();
    const std::string info = Capture("ogrinfo -al " + ShellQuote(path) + " 2>&1");
    EXPECT_TRUE(info.find("ENGCRS[") != std::string::npos ||
                info.find("LOCAL_CS[") != std::string::npos)
        << info;
    std::string lower = info;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(lower.find("unit[\"meter\",1") != std::string::npos ||
                lower.find("unit[\"metre\",1") != std::string::npos)
        << info;
    EXPECT_EQ(info.find("WGS 84"), std::string::npos) << info;
    // Points of two dimensions or three (a layer that has heights).
    EXPECT_TRUE(info.find("POINT (12.5 -3)") != std::string::npos ||
                info.find("POINT Z (12.5 -3 ") != std::string::npos)
        << info;
  }
}

// A value its column cannot hold as written fails the run naming the column, where GDAL would
// cast a double to an integer, take "inf" or "nan", or store NULL; the target is not created.
TEST_F(OgrSink, AValueItsColumnCannotHoldFailsTheRunNamingIt) {
  struct Case {
    OutputFormat format;
    const char* file;
    FieldKind kind;
    const char* value;
  };
  const Case cases[] = {
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kInteger, "-94.92"},
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kInteger, "12.00"},
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kInteger, "inf"},
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kInteger, "nan"},
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kInteger, "9223372036854775808"},
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kInteger, "a marker"},
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kDecimal, "nan"},
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kDecimal, "-infinity"},
      {OutputFormat::kGpkg, "v.gpkg", FieldKind::kDecimal, "2D Fix"},
      {OutputFormat::kGeoJson, "v.geojson", FieldKind::kInteger, "1e300"},
      {OutputFormat::kMapInfo, "v.tab", FieldKind::kInteger, "2147483648"},
      {OutputFormat::kKml, "v.kml", FieldKind::kInteger, "-2147483649"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " <- " + c.value);
    auto sink = MakeRowSink(c.format);
    ASSERT_TRUE(sink->Open(dir.Path(c.file), std::vector<Column>{Col("Level", c.kind)}, {}))
        << sink->Error();
    // Empty is no value; a number of the column's kind goes in.
    EXPECT_TRUE(sink->Write(testing::CellsOf({""}), {})) << sink->Error();
    EXPECT_TRUE(sink->Write(testing::CellsOf({"-3"}), {})) << sink->Error();
    EXPECT_FALSE(sink->Write(testing::CellsOf({c.value}), {}));
    EXPECT_NE(sink->Error().find("line 3: \"" + std::string(c.value) +
                                 "\" does not fit the column Level ("),
              std::string::npos)
        << sink->Error();
    sink->Abort();
    EXPECT_FALSE(std::filesystem::exists(dir.Path(c.file)));
  }
}

// FlatGeobuf holds points only (GDAL's writer would drop a feature without one silently): the
// line before the first fix is left out and counted, so the run can say so.
TEST_F(OgrSink, FlatGeobufLeavesOutAndCountsLinesWithoutAPosition) {
  const std::string target = dir.Path("walk.fgb");
  auto sink = MakeRowSink(OutputFormat::kFgb);
  ASSERT_TRUE(sink->Open(target, kColumns, {})) << sink->Error();
  ASSERT_TRUE(WriteLines(*sink, kLines)) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();
  EXPECT_EQ(sink->LinesLeftOut(), 1);
  EXPECT_EQ(Read("ogr", target),
            "Channel:integer Level_dBm:real MAC:string SSID:string RSSI_1:integer "
            "RSSI_2:integer\n"
            "11|-45.5|00-0C-41-4B-8B-3A|         net|-61|-62|POINT(13.405000 52.520000 nan)\n"
            "149|0.25|000000000001|x|-90|NULL|POINT(-0.127800 51.507400 35.500000)\n");

  std::vector<Line> positioned(kLines.begin() + 1, kLines.end());
  ASSERT_TRUE(sink->Open(target, kColumns, {})) << sink->Error();
  ASSERT_TRUE(WriteLines(*sink, positioned)) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();
  EXPECT_EQ(sink->LinesLeftOut(), 0);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"reader.py", "walk.fgb"}));
}

TEST_F(OgrSink, MapInfoTableIsReplacedWholeOnCommitAndUntouchedOnAbort) {
  // A previous table with an index the new one will not have.
  const std::vector<std::string> old = {"walk.tab", "walk.dat", "walk.map", "walk.id", "walk.ind"};
  for (const std::string& name : old) dir.Write(name, "old " + name);

  auto sink = MakeRowSink(OutputFormat::kMapInfo);
  ASSERT_TRUE(sink->Open(dir.Path("walk.tab"), kColumns, {})) << sink->Error();
  ASSERT_TRUE(WriteLines(*sink, kLines)) << sink->Error();
  sink->Abort();
  for (const std::string& name : old) EXPECT_EQ(ReadFile(dir.Path(name)), "old " + name);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"reader.py", "walk.dat", "walk.id", "walk.ind",
                                                 "walk.map", "walk.tab"}));

  ASSERT_TRUE(sink->Open(dir.Path("walk.tab"), kColumns, {})) << sink->Error();
  ASSERT_TRUE(WriteLines(*sink, kLines)) << sink->Error();
  ASSERT_TRUE(sink->Commit()) << sink->Error();
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"reader.py", "walk.dat", "walk.id", "walk.map", "walk.tab"}));
  const std::string read = Read("ogr", dir.Path("walk.tab"));
  EXPECT_EQ(std::count(read.begin(), read.end(), '\n'), 4) << read;
}

TEST_F(OgrSink, StandardOutputOnlyForGeoJson) {
  auto mapinfo = MakeRowSink(OutputFormat::kMapInfo);
  EXPECT_FALSE(mapinfo->Open("-", kColumns, {}));
  EXPECT_EQ(mapinfo->Error(),
            "MapInfo table cannot be written to standard output: give a file name");

  // Standard output goes to a file for the length of the run.
  const std::string captured = dir.Path("stdout.geojson");
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);
  auto geojson = MakeRowSink(OutputFormat::kGeoJson);
  const bool ok =
      geojson->Open("-", kColumns, {}) && WriteLines(*geojson, kLines) && geojson->Commit();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ASSERT_TRUE(ok) << geojson->Error();
  const std::string read = Read("json", captured);
  EXPECT_NE(read.find("149|0.25|000000000001|x|-90|NULL|POINT(-0.127800 51.507400 35.500000)"),
            std::string::npos)
      << read;
}

TEST_F(OgrSink, RefusedTargetsSayWhy) {
  std::filesystem::create_directory(dir.Path("folder.gpkg"));
  struct Refusal {
    OutputFormat format;
    std::string target;
    std::string error;
  };
  const Refusal refusals[] = {
      {OutputFormat::kGpkg, dir.Path("folder.gpkg"), dir.Path("folder.gpkg") + " is a folder"},
      {OutputFormat::kMapInfo, dir.Path("walk.dat"),
       dir.Path("walk.dat") + ": a MapInfo table's name ends in .tab"},
      {OutputFormat::kPostgis, "dbname=survey",
       "a PostGIS target is a connection string such as \"PG:dbname=survey host=localhost "
       "user=me\""},
  };
  for (const Refusal& r : refusals) {
    auto sink = MakeRowSink(r.format);
    EXPECT_FALSE(sink->Open(r.target, kColumns, {}));
    EXPECT_EQ(sink->Error(), r.error);
  }
  if (::geteuid() != 0) {  // root may write anything
    dir.Write("locked.kml", "old");
    ::chmod(dir.Path("locked.kml").c_str(), 0444);
    auto sink = MakeRowSink(OutputFormat::kKml);
    EXPECT_FALSE(sink->Open(dir.Path("locked.kml"), kColumns, {}));
    EXPECT_EQ(sink->Error(), dir.Path("locked.kml") + ": Permission denied");
    std::filesystem::remove(dir.Path("locked.kml"));
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"folder.gpkg", "reader.py"}));
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, at)) parts.push_back(part);
  return parts;
}

// The example log's selection the command-line tests write, and its text output's lines (tab
// between values, titles left out).
constexpr const char* kExampleSelection = " -t 0=0,6,20,22 -t AP=Channel,Address,RSSI";

std::vector<std::string> ExampleTextLines() {
  const std::string log = std::string(testing::SourceFolder()) + "/examples/survey.tlf";
  std::vector<std::string> text =
      Split(Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) +
                    " -o - -d tab --eol lf" + kExampleSelection),
            '\n');
  if (!text.empty()) text.erase(text.begin());
  return text;
}

// The example log through the command line: every line of the text output is a feature with
// the same values, placed at the line's fix (the text's coordinates are rounded to 4 decimals,
// its altitude is in feet), and the lines before the first fix have no point.
TEST_F(OgrSink, CommandLineOutputsHoldTheTextOutputsLines) {
  const std::string log = std::string(testing::SourceFolder()) + "/examples/survey.tlf";
  const std::string selection = kExampleSelection;
  const std::vector<std::string> text = ExampleTextLines();
  ASSERT_GT(text.size(), 100u);
  const std::string names =
      "Latitude_Dec_Deg,Longitude_Dec_Deg,Altitude_FT,Status,Channel,Address,RSSI";

  for (const auto& [format, reader] : {std::pair{"geojson", "json"}, std::pair{"gpkg", "gpkg"}}) {
    SCOPED_TRACE(format);
    const std::string out = dir.Path(std::string("survey.") + format);
    ASSERT_EQ(std::system((std::string(testing::OrvaneProgram()) + " convert -q " +
                           ShellQuote(log) + " -f " + format + " -o " + ShellQuote(out) + selection)
                              .c_str()),
              0);
    std::vector<std::string> rows = Split(Read(reader, out, names), '\n');
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0],
              "Latitude_Dec_Deg:real Longitude_Dec_Deg:real Altitude_FT:real Status:string "
              "Channel:integer Address:string RSSI:integer");
    rows.erase(rows.begin());
    ASSERT_EQ(rows.size(), text.size());
    int positioned = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::vector<std::string> want = Split(text[i], '\t');
      const std::vector<std::string> got = Split(rows[i], '|');
      ASSERT_EQ(want.size(), 7u);
      ASSERT_EQ(got.size(), 8u) << rows[i];
      for (size_t c : {0, 1, 2, 4, 6}) EXPECT_EQ(std::stod(got[c]), std::stod(want[c])) << i;
      EXPECT_EQ(got[3], want[3]) << i;
      EXPECT_EQ(got[5], want[5]) << i;
      if (want[3] != "3D Fix") {
        EXPECT_EQ(got[7], "NULL") << i;
        continue;
      }
      ++positioned;
      double x = 0, y = 0, z = 0;
      ASSERT_EQ(std::sscanf(got[7].c_str(), "POINT(%lf %lf %lf)", &x, &y, &z), 3) << got[7];
      EXPECT_NEAR(x, std::stod(want[1]), 0.00006) << i;
      EXPECT_NEAR(y, std::stod(want[0]), 0.00006) << i;
      EXPECT_NEAR(z / 0.3048, std::stod(want[2]), 0.01) << i;
    }
    EXPECT_GT(positioned, 1000);
  }
}

// Every GIS file format of the table, through the command line and read back by ogrinfo: a
// format whose row says points only leaves out the lines without a GPS position and says how
// many; every other keeps each line as a feature. The rows are the one place that says so, so
// a format added to the table is held to its row here.
TEST_F(OgrSink, EachFileFormatKeepsOrLeavesOutLinesWithoutAPointAsItsRowSays) {
  const std::string log = std::string(testing::SourceFolder()) + "/examples/survey.tlf";
  const std::string selection = kExampleSelection;
  const std::vector<std::string> text = ExampleTextLines();
  ASSERT_GT(text.size(), 100u);
  const auto fixed = std::count_if(text.begin(), text.end(), [](const std::string& line) {
    return line.find("\t3D Fix\t") != std::string::npos;
  });
  const auto unplaced = static_cast<int64_t>(text.size()) - fixed;
  ASSERT_GT(unplaced, 0);
  int formats = 0;
  for (const OutputFormatInfo& f : OutputFormats()) {
    if (!f.gdal.name || f.database) continue;
    SCOPED_TRACE(std::string(f.key));
    ++formats;
    const std::string out = dir.Path("walk" + std::string(f.extension));
    const std::string err =
        Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) + " -f " +
                std::string(f.key) + " -o " + ShellQuote(out) + selection + " 2>&1 >/dev/null");
    const std::string info = Capture("ogrinfo -so -al " + ShellQuote(out) + " 2>&1");
    const bool pointsOnly = f.points == Points::kOnly;
    EXPECT_NE(info.find("Feature Count: " + std::to_string(pointsOnly ? fixed : text.size())),
              std::string::npos)
        << info;
    EXPECT_EQ(err.find(std::to_string(unplaced) + " lines were left out") != std::string::npos,
              pointsOnly)
        << err;
  }
  EXPECT_GE(formats, 5);
}

}  // namespace
}  // namespace orvane
