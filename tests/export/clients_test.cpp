// The outputs as the clients users open them read them: a built log through the real program,
// read back by GDAL's tools and by Python's own readers (XML, SQLite, zip), never by the code
// that wrote it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_support.h"
#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/tovrel.h"
#include "logbuild/vta.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::Capture;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;
namespace vta = logbuild::vta;

using testing::Outcome;

Outcome Orvane(const TempDir& dir, const std::string& args) {
  return testing::RunProgram(dir, args);
}

// Runs a Python script given as text with the arguments; its output, or its complaint.
std::string Python(const TempDir& dir, const std::string& script, const std::string& args) {
  const std::string path = dir.Write("check.py", script);
  return Capture("python3 " + ShellQuote(path) + " " + args + " 2>&1");
}

vta::AccessPoint Ap(uint8_t last, int8_t rssi, const char* ssid) {
  vta::AccessPoint ap;
  ap.address = {0x00, 0x0C, 0x41, 0x4B, 0x8B, last};
  ap.rssi = rssi;
  ap.ssid = ssid;
  return ap;
}

// A walk of the 802.11a unit: an access point heard before any fix, a 3D fix at 08:07:06 on
// 2003-03-07, a spectrum line (no access point in it), two access points, a second fix 1 km
// east, one more access point there.
std::string WalkLog(const TempDir& dir) {
  logbuild::GpsFix fix;
  fix.hour = 8, fix.minute = 7, fix.second = 6;
  fix.latitude = 52 * 3600000;
  fix.longitude = 13 * 3600000;
  fix.height = 3000;
  vta::Log log;
  log.header();
  log.record(vta::kTypeKeyed, vta::ApPayload(1, Ap(0x01, -80, "early")));
  log.record(vta::kTypeGps, vta::GpsPayload(fix));
  log.record(vta::kTypeChannelSpectrum, vta::LevelsPayload(std::vector<int16_t>(128, -1200)));
  log.record(vta::kTypeKeyed, vta::ApPayload(1, Ap(0x02, -61, "lab")));
  log.record(vta::kTypeKeyed, vta::ApPayload(1, Ap(0x03, -70, "")));
  fix.second = 9;
  fix.longitude += 53000;  // about 1 km east
  log.record(vta::kTypeGps, vta::GpsPayload(fix));
  log.record(vta::kTypeKeyed, vta::ApPayload(1, Ap(0x04, -55, "east")));
  return dir.Write("walk.vta", log.bytes());
}

const std::string kLineTypes =
    " -t 'Channel Spectrum=Channel' -t 'AP/Sta Data=MAC Address,SSID,RSSI' -t GPS";

// A placemark has a point, a name and, with the line's GPS date and time, a time stamp; a line
// without a position is left out and counted (readers otherwise take the layer for a table).
// Read by Python's XML parser, GDAL (which QGIS opens it with) and a GPS tool.
TEST(Clients, KmlPlacemarksHaveAPointANameAndATime) {
  TempDir dir;
  const std::string log = WalkLog(dir);
  const std::string out = dir.Path("walk.kml");
  const Outcome o = Orvane(dir, "convert " + ShellQuote(log) + kLineTypes + " -f kml -o " + out);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("1 line was left out: it had no GPS position"), std::string::npos) << o.err;
  const char* const script = R"PY(
import sys, xml.etree.ElementTree as ET
K = '{http://www.opengis.net/kml/2.2}'
for p in ET.parse(sys.argv[1]).iter(K + 'Placemark'):
    when = p.find(K + 'TimeStamp/' + K + 'when')
    point = p.find('.//' + K + 'Point/' + K + 'coordinates')
    print(p.findtext(K + 'name'), when.text if when is not None else '-',
          'point' if point is not None else 'none')
)PY";
  EXPECT_EQ(Python(dir, script, ShellQuote(out)),
            "00-0C-41-4B-8B-01 2003-03-07T08:07:06Z point\n"
            "00-0C-41-4B-8B-02 2003-03-07T08:07:06Z point\n"
            "00-0C-41-4B-8B-03 2003-03-07T08:07:06Z point\n"
            "00-0C-41-4B-8B-04 2003-03-07T08:07:09Z point\n");
  // GDAL, which QGIS opens it with, finds a point layer in WGS 84 of the four.
  const std::string info = Capture("ogrinfo -ro -so -al " + ShellQuote(out) + " 2>&1");
  EXPECT_NE(info.find("Feature Count: 4"), std::string::npos) << info;
  EXPECT_NE(info.find("WGS 84"), std::string::npos) << info;
  const std::string rows = Capture("ogrinfo -ro -q -al " + ShellQuote(out) + " 2>&1");
  EXPECT_NE(rows.find("Name (String) = 00-0C-41-4B-8B-04"), std::string::npos) << rows;
  EXPECT_NE(rows.find("2003/03/07 08:07:09"), std::string::npos) << rows;
  // A GPS tool reads them as named waypoints with their times, not as WPT001...
  const std::string waypoints =
      Capture("gpsbabel -i kml -f " + ShellQuote(out) + " -o unicsv -F - 2>&1");
  EXPECT_NE(waypoints.find("\"00-0C-41-4B-8B-03\","), std::string::npos) << waypoints;
  EXPECT_NE(waypoints.find(",2003/03/07,08:07:09"), std::string::npos) << waypoints;
  EXPECT_EQ(waypoints.find("WPT"), std::string::npos) << waypoints;
}

// Python that reads a FlatGeobuf file's header, a size-prefixed flatbuffer table: field 1 the
// envelope (doubles), field 8 features_count (uint64), field 9 index_node_size (uint16, 16 where
// the table leaves it out).
constexpr const char* kFgbHeader = R"PY(
import struct, sys
def fgb_header(path):
    b = open(path, 'rb').read()
    assert b[:3] == b'fgb', b[:8]
    buf = b[12:12 + struct.unpack('<I', b[8:12])[0]]
    table = struct.unpack('<I', buf[:4])[0]
    vtable = table - struct.unpack('<i', buf[table:table + 4])[0]
    size = struct.unpack('<H', buf[vtable:vtable + 2])[0]
    def slot(i):
        at = vtable + 4 + 2 * i
        return struct.unpack('<H', buf[at:at + 2])[0] if at + 2 <= vtable + size else 0
    count = struct.unpack('<Q', buf[table + slot(8):table + slot(8) + 8])[0] if slot(8) else 0
    node = struct.unpack('<H', buf[table + slot(9):table + slot(9) + 2])[0] if slot(9) else 16
    envelope = []
    if slot(1):
        at = table + slot(1)
        at += struct.unpack('<I', buf[at:at + 4])[0]
        n = struct.unpack('<I', buf[at:at + 4])[0]
        envelope = list(struct.unpack('<%dd' % n, buf[at + 4:at + 4 + 8 * n]))
    return count, node, envelope
)PY";

// The header states the feature count and the index, so a reader answers a count or a small
// box without reading every feature; line_no gives back the log's order the index changes.
TEST(Clients, FlatGeobufHasItsIndexCountAndLineNumbers) {
  TempDir dir;
  const std::string log = WalkLog(dir);
  const std::string out = dir.Path("walk.fgb");
  const Outcome o = Orvane(dir, "convert " + ShellQuote(log) + kLineTypes + " -f fgb -o " + out);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("1 line was left out: it had no GPS position"), std::string::npos) << o.err;
  const std::string script = std::string(kFgbHeader) + R"PY(
count, node, _ = fgb_header(sys.argv[1])
print('count', count, 'index', node)
)PY";
  EXPECT_EQ(Python(dir, script, ShellQuote(out)), "count 4 index 16\n");
  // A box around the second fix holds its one line, found through the index.
  const std::string box =
      Capture("ogrinfo -ro -q -al -spat 13.01 51.99 13.02 52.01 " + ShellQuote(out) + " 2>&1");
  EXPECT_NE(box.find("line_no (Integer64) = 5"), std::string::npos) << box;
  EXPECT_NE(box.find("00-0C-41-4B-8B-04"), std::string::npos) << box;
  EXPECT_EQ(box.find("00-0C-41-4B-8B-02"), std::string::npos) << box;
}

// The index is sorted through scratch files, which go beside the output: a run from a folder
// nothing can be written in (here one removed while the shell stands in it, which refuses new
// files even to root) must not depend on it.
TEST(Clients, FlatGeobufIndexIsBuiltBesideTheOutput) {
  TempDir dir;
  const std::string log = WalkLog(dir);
  const std::string out = dir.Path("walk.fgb");
  std::filesystem::create_directory(dir.Path("gone"));
  int status = -1;
  const std::string err =
      Capture("cd " + ShellQuote(dir.Path("gone")) + " && rmdir " + ShellQuote(dir.Path("gone")) +
                  " && " + testing::OrvaneProgram() + " convert -q " + ShellQuote(log) +
                  kLineTypes + " -f fgb -o " + ShellQuote(out) + " 2>&1",
              &status);
  ASSERT_EQ(status, 0) << err;
  const std::string info = Capture("ogrinfo -ro -so -al " + ShellQuote(out) + " 2>&1");
  EXPECT_NE(info.find("Feature Count: 4"), std::string::npos) << info;
}

// A type the line leaves out (an access-point search without result, after the fix's line and a
// search that found one) has no value: NULL for a text as for a number, where an empty text
// would be a hidden network's name.
TEST(Clients, ALeftOutTypeIsNullForTextsAndNumbers) {
  namespace tv = logbuild::tovrel;
  TempDir dir;
  logbuild::LengthFramedLog tovrel;
  tovrel.record(tv::kHeader, tv::Header(0, 0));
  tovrel.record(tv::kGpsPosition, logbuild::BuildGpsMessage(logbuild::GpsFix{}));
  tovrel.record(tv::kApSearch, tv::ApSearchPayload(
                                   {.channel = 6, .address = {0, 0x0C, 0x41}, .actualChannel = 6}));
  tovrel.record(tv::kApSearch, tv::ApSearchPayload({.channel = 255}));
  const std::string log = dir.Write("walk.tlf", tovrel.bytes());
  for (const char* format : {"gpkg", "geojson"}) {
    SCOPED_TRACE(format);
    const std::string out = dir.Path(std::string("walk.") + format);
    const Outcome o =
        Orvane(dir, "convert " + ShellQuote(log) + " -t 'AP Search' -f " + format + " -o " + out);
    ASSERT_EQ(o.status, 0) << o.err;
    const char* const script = R"PY(
import json, sqlite3, sys
path = sys.argv[1]
if path.endswith('.gpkg'):
    db = sqlite3.connect(path)
    table, geom = db.execute('SELECT table_name, column_name FROM gpkg_geometry_columns').fetchone()
    cur = db.execute('SELECT * FROM "%s" ORDER BY fid' % table)
    names = [d[0] for d in cur.description]
    rows = [[v for n, v in zip(names, r) if n not in ('fid', geom)] for r in cur]
else:
    rows = [list(f['properties'].values()) for f in json.load(open(path))['features']]
for r in rows:
    print('|'.join('NULL' if v is None else repr(v) for v in r))
)PY";
    EXPECT_EQ(Python(dir, script, ShellQuote(out)),
              "0|'000000000000'|0\n6|'000C41000000'|6\nNULL|NULL|NULL\n");
  }
}

// GDAL's GeoJSON reader types a text as a time where it parses as one: every VTA address starts
// with two digits and a colon in the access-point table. The file holds the text; GeoPackage
// gives it back to every GDAL reader as written.
TEST(Clients, AccessPointAddressesReadBackAsWritten) {
  TempDir dir;
  const std::string log = WalkLog(dir);
  const std::string json = dir.Path("aps.geojson");
  const std::string gpkg = dir.Path("aps.gpkg");
  for (const std::string& out : {json, gpkg}) {
    const std::string format = out == json ? "geojson" : "gpkg";
    const Outcome o = Orvane(dir, "aps " + ShellQuote(log) + " -f " + format + " -o " + out);
    ASSERT_EQ(o.status, 0) << o.err;
  }
  const std::string rows = Capture("ogrinfo -ro -q -al " + ShellQuote(gpkg) + " 2>&1");
  EXPECT_NE(rows.find("BSSID (String) = 00:0C:41:4B:8B:04"), std::string::npos) << rows;
  // An estimate has no altitude: plain points, not points whose altitude reads "nan".
  EXPECT_EQ(rows.find("POINT Z"), std::string::npos) << rows;
  EXPECT_NE(rows.find("POINT ("), std::string::npos) << rows;
  const char* const script = R"PY(
import json, sys
print(' '.join(f['properties']['BSSID'] for f in json.load(open(sys.argv[1]))['features']))
)PY";
  EXPECT_EQ(Python(dir, script, ShellQuote(json)),
            "00:0C:41:4B:8B:01 00:0C:41:4B:8B:02 00:0C:41:4B:8B:03 00:0C:41:4B:8B:04\n");
  // The lines write the unit's addresses with hyphens, which no reader takes for a time.
  const std::string lines = dir.Path("walk.geojson");
  const Outcome o = Orvane(
      dir, "convert " + ShellQuote(log) + kLineTypes + " -f geojson -o " + ShellQuote(lines));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string read = Capture("ogrinfo -ro -q -al " + ShellQuote(lines) + " 2>&1");
  EXPECT_NE(read.find("MAC_Address (String) = 00-0C-41-4B-8B-04"), std::string::npos) << read;
  // The table in a format of points only: the access point heard before any fix has no
  // estimate, and the run says it left it out.
  const Outcome kml =
      Orvane(dir, "aps " + ShellQuote(log) + " -f kml -o " + ShellQuote(dir.Path("aps.kml")));
  ASSERT_EQ(kml.status, 0) << kml.err;
  EXPECT_NE(kml.err.find("1 access point without a position was left out: the kml format"),
            std::string::npos)
      << kml.err;
  // Only a reader that asks for dates as texts gets the table's from the GeoJSON.
  const std::string asked =
      Capture("ogrinfo -ro -q -al -oo DATE_AS_STRING=YES " + ShellQuote(json) + " 2>&1");
  EXPECT_NE(asked.find("BSSID (String) = 00:0C:41:4B:8B:04"), std::string::npos) << asked;
}

// Two-digit fields ("08") stay numbers in the workbook, shown with two digits.
TEST(Clients, WorkbookShowsTwoDigitFieldsWithTheirZeros) {
  TempDir dir;
  const std::string log = WalkLog(dir);
  const std::string out = dir.Path("walk.xlsx");
  const Outcome o =
      Orvane(dir, "convert " + ShellQuote(log) +
                      " -t 'AP/Sta Data=RSSI' -t 'GPS=Hour (HH),Minute (MM),Second (SS),Month (MM),"
                      "Day (DD)' -f xlsx -o " +
                      out);
  ASSERT_EQ(o.status, 0) << o.err;
  // Each cell of the second row: its number format's code, its type, its value.
  const char* const script = R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
styles = ET.fromstring(z.read('xl/styles.xml'))
codes = {f.get('numFmtId'): f.get('formatCode') for f in styles.iter(M + 'numFmt')}
codes.setdefault('0', 'General')
xfs = [x.get('numFmtId') for x in styles.find(M + 'cellXfs')]
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
row = [r for r in sheet.iter(M + 'row') if r.get('r') == '3'][0]
for c in row.iter(M + 'c'):
    fmt = codes.get(xfs[int(c.get('s', '0'))], xfs[int(c.get('s', '0'))])
    print(fmt, c.get('t', 'n'), c.findtext(M + 'v'))
)PY";
  EXPECT_EQ(Python(dir, script, ShellQuote(out)),
            "0 n -61\n"
            "00 n 8\n"
            "00 n 7\n"
            "00 n 6\n"
            "00 n 3\n"
            "00 n 7\n");
  // The text output keeps writing them as it always has.
  const std::string text =
      Capture(std::string(testing::OrvaneProgram()) + " convert -q " + ShellQuote(log) +
              " -t 'GPS=Hour (HH),Day (DD)' -t 'AP/Sta Data=RSSI' -o - " + "--eol lf");
  EXPECT_NE(text.find("08,07,-61\n"), std::string::npos) << text;
}

// One access point heard at each place, after a fix there; places are in thousandths of a
// degree from 13° E, 52° N. Without places, one access point heard without any fix.
std::string PlacesLog(const TempDir& dir, const std::string& name,
                      const std::vector<std::pair<int, int>>& places) {
  vta::Log log;
  log.header();
  if (places.empty()) log.record(vta::kTypeKeyed, vta::ApPayload(1, Ap(0x01, -70, "nowhere")));
  for (size_t i = 0; i < places.size(); ++i) {
    logbuild::GpsFix fix;
    fix.hour = 8, fix.minute = static_cast<uint8_t>(i / 60), fix.second = i % 60;
    fix.longitude = 13 * 3600000 + places[i].first * 3600;
    fix.latitude = 52 * 3600000 + places[i].second * 3600;
    fix.height = static_cast<int32_t>(1000 + i);
    log.record(vta::kTypeGps, vta::GpsPayload(fix));
    const std::string ssid = "ap" + std::to_string(i);
    log.record(vta::kTypeKeyed,
               vta::ApPayload(1, Ap(static_cast<uint8_t>(i), static_cast<int8_t>(-30 - i % 60),
                                    ssid.c_str())));
  }
  return dir.Write(name, log.bytes());
}

// Reads a FlatGeobuf file's header (count, node size, envelope) and answers each box (min x,
// min y, max x, max y; "E" is the header's envelope itself) through GDAL, whose box query
// walks the index: "found exact" when it found just the features a full read puts in the box.
std::string BoxReader() {
  return std::string(kFgbHeader) + R"PY(
import csv, io, subprocess
path, boxes = sys.argv[1], sys.argv[2:]
count, node, envelope = fgb_header(path)
print('count', count, 'index', node, 'envelope', len(envelope))
def rows(extra):
    out = subprocess.run(['ogr2ogr', '-f', 'CSV', '/vsistdout/', path, '-lco', 'GEOMETRY=AS_XY']
                         + extra, capture_output=True, text=True, check=True).stdout
    return list(csv.DictReader(io.StringIO(out)))
everything = rows([])
for box in boxes:
    lo_x, lo_y, hi_x, hi_y = envelope if box == 'E' else map(float, box.split(','))
    found = sorted(r['line_no'] for r in rows(['-spat'] + ['%r' % v for v in (lo_x, lo_y, hi_x, hi_y)]))
    expected = sorted(r['line_no'] for r in everything
                      if lo_x <= float(r['X']) <= hi_x and lo_y <= float(r['Y']) <= hi_y)
    print(len(found), 'exact' if found == expected else 'wrong: %s for %s' % (found, expected))
)PY";
}

std::vector<std::pair<int, int>> Grid(int columns, int rows) {
  std::vector<std::pair<int, int>> places;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) places.emplace_back(x, y);
  return places;
}

struct BoxCase {
  const char* name;
  std::vector<std::pair<int, int>> places;
  std::vector<std::string> boxes;
  std::string expected;  // the header line, then one line per box
};

// More points than fit under two levels of 16 (a root, inner levels and the leaves), one point
// (a root over one leaf), points all at one place (an extent without width or height), and a
// layer without a point (no index at all).
const std::vector<BoxCase>& BoxCases() {
  static const std::vector<BoxCase> cases = {
      {"spread",
       Grid(20, 17),
       {"E", "13.0045,52.0025,13.0055,52.0035", "13.0045,52.0025,13.0075,52.0055",
        "12.9,52.0105,13.1,52.0115", "14,53,14.1,53.1"},
       "count 340 index 16 envelope 4\n340 exact\n1 exact\n9 exact\n20 exact\n0 exact\n"},
      {"one point",
       {{5, 5}},
       {"E", "13.0045,52.0045,13.0055,52.0055", "13.0055,52.0055,13.1,52.1"},
       "count 1 index 16 envelope 4\n1 exact\n1 exact\n0 exact\n"},
      {"one place",
       std::vector<std::pair<int, int>>(40, {7, 7}),
       {"E", "13.0065,52.0065,13.0075,52.0075", "13.0075,52.0075,13.1,52.1"},
       "count 40 index 16 envelope 4\n40 exact\n40 exact\n0 exact\n"},
      {"no point", {}, {"13,52,14,53"}, "count 0 index 0 envelope 0\n0 exact\n"},
  };
  return cases;
}

// The index a box query walks finds exactly the features in the box, at every shape of tree.
TEST(Clients, FlatGeobufBoxQueriesFindExactlyTheFeaturesInTheBox) {
  TempDir dir;
  for (const BoxCase& c : BoxCases()) {
    SCOPED_TRACE(c.name);
    const std::string log = PlacesLog(dir, "places.vta", c.places);
    const std::string out = dir.Path("places.fgb");
    const Outcome o = Orvane(dir, "convert " + ShellQuote(log) + kLineTypes + " -f fgb -o " + out);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string boxes;
    for (const std::string& box : c.boxes) boxes += " " + box;
    EXPECT_EQ(Python(dir, BoxReader(), ShellQuote(out) + boxes), c.expected);
    // The count comes from the header, not from reading the features.
    const std::string info = Capture("ogrinfo -ro -so -al " + ShellQuote(out) + " 2>&1");
    EXPECT_NE(info.find("Feature Count: " + std::to_string(c.places.size()) + "\n"),
              std::string::npos)
        << info;
  }
}

// The features keep every value and their point, and line_no gives back the log's order: the
// FlatGeobuf layer in line_no's order is the GeoPackage layer of the same log, row for row.
TEST(Clients, FlatGeobufKeepsEveryValueAndTheLogsOrderInLineNo) {
  TempDir dir;
  std::vector<std::pair<int, int>> places = Grid(9, 9);
  std::reverse(places.begin() + 20, places.end());  // a walk back, not along the curve
  const std::string log = PlacesLog(dir, "walk.vta", places);
  for (const char* format : {"fgb", "gpkg"}) {
    const Outcome o = Orvane(dir, "convert " + ShellQuote(log) + kLineTypes + " -f " + format +
                                      " -o " + dir.Path(std::string("walk.") + format));
    ASSERT_EQ(o.status, 0) << o.err;
  }
  const char* const script = R"PY(
import csv, io, subprocess, sys
def rows(path):
    out = subprocess.run(['ogr2ogr', '-f', 'CSV', '/vsistdout/', path, '-lco', 'GEOMETRY=AS_XYZ'],
                         capture_output=True, text=True, check=True).stdout
    return list(csv.DictReader(io.StringIO(out)))
fgb, gpkg = rows(sys.argv[1]), rows(sys.argv[2])
numbers = [int(r.pop('line_no')) for r in fgb]
print('stored in the log order:', numbers == sorted(numbers))
fgb = [r for _, r in sorted(zip(numbers, fgb), key=lambda p: p[0])]
print('numbers unique:', len(set(numbers)) == len(numbers))
print('rows', len(fgb), 'same as the GeoPackage:', fgb == gpkg)
)PY";
  EXPECT_EQ(Python(dir, script,
                   ShellQuote(dir.Path("walk.fgb")) + " " + ShellQuote(dir.Path("walk.gpkg"))),
            "stored in the log order: False\nnumbers unique: True\n"
            "rows 81 same as the GeoPackage: True\n");
}

// The flatgeobuf JavaScript library, installed once into the build folder; empty when npm cannot
// install it (no network, no npm).
std::string JavaScriptReader() {
  const std::filesystem::path root =
      std::filesystem::path(testing::OrvaneProgram()).parent_path().parent_path() /
      "npm-flatgeobuf";
  const std::filesystem::path library = root / "node_modules" / "flatgeobuf" / "package.json";
  if (!std::filesystem::exists(library)) {
    if (Capture("command -v npm node >/dev/null && echo yes") != "yes\n") return "";
    std::filesystem::create_directories(root);
    Capture("npm install --prefix " + ShellQuote(root.string()) +
            " --no-audit --no-fund --silent flatgeobuf@4 >/dev/null 2>&1");
    if (!std::filesystem::exists(library)) return "";
  }
  return root.string();
}

// Web maps read FlatGeobuf with the format's JavaScript library, whose box query walks the index
// itself (and never returned on a file without one): it finds what GDAL finds.
TEST(Clients, FlatGeobufBoxQueriesOfTheJavaScriptLibraryFindWhatGdalFinds) {
  const std::string reader = JavaScriptReader();
  if (reader.empty()) GTEST_SKIP() << "npm could not install the flatgeobuf package";
  TempDir dir;
  const std::string log = PlacesLog(dir, "places.vta", Grid(20, 17));
  const std::string out = dir.Path("places.fgb");
  const Outcome o = Orvane(dir, "convert " + ShellQuote(log) + kLineTypes + " -f fgb -o " + out);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> boxes = {"13.0045,52.0025,13.0075,52.0055",
                                          "12.9,52.0105,13.1,52.0115", "12,51,14,53",
                                          "14,53,14.1,53.1"};
  // Each box's line numbers, sorted, as each reader finds them.
  const std::string script = R"JS(
import { readFileSync } from 'node:fs';
import { geojson } from 'flatgeobuf';
const [path, ...boxes] = process.argv.slice(2);
const bytes = new Uint8Array(readFileSync(path));
for (const box of boxes) {
  const [minX, minY, maxX, maxY] = box.split(',').map(Number);
  const found = [];
  for await (const f of geojson.deserialize(bytes, { rect: { minX, minY, maxX, maxY } }))
    found.push(Number(f.properties.line_no));
  found.sort((a, b) => a - b);
  console.log(found.length + ':' + found.join(','));
}
)JS";
  const std::string path = reader + "/box-" + std::to_string(::getpid()) + ".mjs";
  { std::ofstream(path) << script; }
  std::string args = ShellQuote(out);
  for (const std::string& box : boxes) args += " " + box;
  const std::string js = Capture("node " + ShellQuote(path) + " " + args + " 2>&1");
  std::filesystem::remove(path);
  const char* const gdal = R"PY(
import csv, io, subprocess, sys
for box in sys.argv[2:]:
    out = subprocess.run(['ogr2ogr', '-f', 'CSV', '/vsistdout/', sys.argv[1], '-spat']
                         + box.split(','), capture_output=True, text=True, check=True).stdout
    found = sorted(int(r['line_no']) for r in csv.DictReader(io.StringIO(out)))
    print('%d:%s' % (len(found), ','.join(map(str, found))))
)PY";
  const std::string expected = Python(dir, gdal, args);
  EXPECT_EQ(js, expected);
  // The boxes hold 9, 20, all 340 and none of the points.
  std::vector<std::string> counts;
  std::istringstream lines(expected);
  for (std::string line; std::getline(lines, line);)
    counts.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(counts, (std::vector<std::string>{"9", "20", "340", "0"}));
}

}  // namespace
}  // namespace orvane
