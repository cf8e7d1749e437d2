// What the structured outputs say, through the real program and read back by other programs:
// each line at the latest fix, layers without a point still mappable, a name's characters as
// the log holds them in every format, and the same bytes from the same choices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/type_choice.h"
#include "core/convert.h"
#include "export/export_support.h"
#include "export/formats.h"
#include "logbuild/gps_message.h"
#include "logbuild/lengthframed.h"
#include "logbuild/quastrel.h"
#include "logbuild/tovrel.h"
#include "logbuild/vt3.h"
#include "logbuild/vta.h"
#include "readers/registry.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::Capture;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

using testing::Outcome;

Outcome Convert(const TempDir& dir, const std::string& args) {
  return testing::RunProgram(dir, "convert -q " + args);
}

// Prints one value per feature or row of a file, in order, each followed by \x1e: the point
// ("x y z", empty without one) with `point`, or the text of the named column. Each format is
// read by a program other than the one that wrote it; GDAL's readers for FlatGeobuf and
// MapInfo, which nothing else reads, through GDAL's own GeoJSON.
constexpr const char* kReader = R"PY(
import csv, json, re, sqlite3, subprocess, sys, zipfile
import xml.etree.ElementTree as ET

fmt, path, what = sys.argv[1], sys.argv[2], sys.argv[3]

def features(doc):
    out = []
    # FlatGeobuf's features stand in the order of its index; line_no gives the log's.
    for f in sorted(doc['features'], key=lambda f: f['properties'].get('line_no') or 0):
        g = f['geometry']
        if what == 'point':
            out.append(' '.join('%.7g' % c for c in g['coordinates']) if g else '')
        else:
            out.append(f['properties'][what])
    return out

if fmt == 'json':
    values = features(json.load(open(path, encoding='utf-8')))
elif fmt == 'ogr':
    text = subprocess.run(['ogr2ogr', '-f', 'GeoJSON', '/vsistdout/', path],
                          capture_output=True, check=True).stdout
    values = features(json.loads(text.decode('utf-8')))
elif fmt == 'csv':
    rows = list(csv.reader(open(path, newline='', encoding='utf-8')))
    values = [r[rows[0].index(what)] for r in rows[1:]]
elif fmt == 'xlsx':
    # As Excel reads a cell: every _xHHHH_ is the character of that code.
    M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
    sheet = ET.fromstring(zipfile.ZipFile(path).read('xl/worksheets/sheet1.xml'))
    values = [re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)),
                     ''.join(t.text or '' for t in c.iter(M + 't')))
              for c in sheet.iter(M + 'c') if c.get('r') != 'A1']
elif fmt == 'gpkg':
    db = sqlite3.connect(path)
    table = db.execute('SELECT table_name FROM gpkg_contents').fetchone()[0]
    values = [r[0] for r in db.execute('SELECT "%s" FROM "%s" ORDER BY fid' % (what, table))]
elif fmt == 'kml':
    K = '{http://www.opengis.net/kml/2.2}'
    values = [d.text or '' for d in ET.parse(path).iter(K + 'SimpleData') if d.get('name') == what]
sys.stdout.buffer.write(''.join(v + '\x1e' for v in values).encode('utf-8'))
)PY";

std::vector<std::string> ReadBack(const TempDir& dir, const std::string& format,
                                  const std::string& path, const std::string& what) {
  const std::string script = dir.Write("reader.py", std::string(kReader));
  const std::string text = Capture("python3 " + ShellQuote(script) + " " + format + " " +
                                   ShellQuote(path) + " " + ShellQuote(what) + " 2>&1");
  std::vector<std::string> values;
  size_t start = 0;
  for (size_t end; (end = text.find('\x1e', start)) != std::string::npos; start = end + 1)
    values.push_back(text.substr(start, end - start));
  if (start < text.size()) values.push_back("reader: " + text.substr(start));
  return values;
}

logbuild::GpsFix Fix(double latitude, double longitude, double metres, uint8_t status) {
  logbuild::GpsFix fix;
  fix.latitude = static_cast<int32_t>(latitude * 3600000);
  fix.longitude = static_cast<int32_t>(longitude * 3600000);
  fix.height = static_cast<int32_t>(metres * 100);
  fix.status = status;
  return fix;
}
constexpr uint8_t k3D = 0xE0;
constexpr uint8_t kNoFix = 0x00;

// A log of the three receivers whose GPS messages write no line of their own: the given fixes
// and spectrum lines, in order (a fix of nullptr is a spectrum line).
struct Receiver {
  const char* name;
  const char* extension;
  Bytes (*build)(const std::vector<const logbuild::GpsFix*>&);
};

Bytes QuastrelLog(const std::vector<const logbuild::GpsFix*>& steps) {
  logbuild::QuastrelLog log;
  log.header();
  const Bytes spectrum = logbuild::ChannelSpectrumPayload(6, -70, {});
  for (const logbuild::GpsFix* fix : steps) {
    const logbuild::GpsMessage m = fix ? logbuild::BuildGpsMessage(*fix) : logbuild::GpsMessage{};
    fix ? log.record(7, m) : log.record(5, spectrum);
  }
  return log.bytes();
}

Bytes Vt3Log(const std::vector<const logbuild::GpsFix*>& steps) {
  logbuild::VT3Log log;
  log.header();
  const Bytes spectrum = logbuild::ChannelSpectrumPayload(6, -70, {});
  for (const logbuild::GpsFix* fix : steps) {
    const logbuild::GpsMessage m = fix ? logbuild::BuildGpsMessage(*fix) : logbuild::GpsMessage{};
    fix ? log.record(13, m) : log.record(5, spectrum);
  }
  return log.bytes();
}

Bytes VtaLog(const std::vector<const logbuild::GpsFix*>& steps) {
  namespace vta = logbuild::vta;
  vta::Log log;
  log.header();
  for (const logbuild::GpsFix* fix : steps) {
    if (fix)
      log.record(vta::kTypeGps, vta::GpsPayload(*fix));
    else
      log.record(vta::kTypeChannelSpectrum, vta::LevelsPayload(std::vector<int16_t>(128, -1200)));
  }
  return log.bytes();
}

const Receiver kReceivers[] = {
    {"Quastrel", ".log", QuastrelLog},
    {"VT3", ".vt3", Vt3Log},
    {"VTA", ".vta", VtaLog},
};

// The table's rows name their writers, text's included; only text's takes the reader's own lines
// into its file.
TEST(StructuredValues, EveryFormatHasAWriter) {
  for (const OutputFormatInfo& f : OutputFormats()) {
    SCOPED_TRACE(std::string(f.key));
    const std::unique_ptr<RowSink> sink = MakeRowSink(f.format);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->TakesReaderLines(), f.format == OutputFormat::kText);
  }
}

// A line is at the latest GPS message while it reports a fix: after a message without one (the
// receiver lost the sky and repeats its last position), nothing has a point until the next fix.
// A message claiming a fix off the globe is no fix either. GeoJSON keeps the line without a
// point; FlatGeobuf, points only, leaves it out.
TEST(StructuredValues, ALineHasAPointOnlyWhileTheGpsHasAFix) {
  const logbuild::GpsFix first = Fix(10, 20, 100, k3D);
  const logbuild::GpsFix second = Fix(11, 21, 200, k3D);
  const logbuild::GpsFix offTheGlobe = Fix(-166.5, 21, 200, k3D);
  struct Loss {
    const char* name;
    logbuild::GpsFix message;
  };
  // The position is the last fix's, as receivers repeat it during a loss.
  const Loss losses[] = {{"Reserved", Fix(11, 21, 200, kNoFix)},
                         {"Bad Geometry", Fix(11, 21, 200, 0x40)},
                         {"Acquiring Satellites", Fix(11, 21, 200, 0x60)},
                         {"Position Hold", Fix(11, 21, 200, 0x80)},
                         {"Propagate Mode", Fix(11, 21, 200, 0xA0)},
                         {"a 3D fix at latitude -166.5", offTheGlobe}};
  // Each loss on one receiver in turn keeps the run short and still covers every receiver twice.
  for (size_t i = 0; i < std::size(losses); ++i) {
    const Loss& loss = losses[i];
    SCOPED_TRACE(loss.name);
    {
      const Receiver& r = kReceivers[i % std::size(kReceivers)];
      SCOPED_TRACE(r.name);
      TempDir dir;
      const std::string log =
          dir.Write(std::string("walk") + r.extension,
                    r.build({&first, nullptr, &second, &loss.message, nullptr, &second, nullptr}));
      for (const auto& [format, reader] : {std::pair{"geojson", "json"}, std::pair{"fgb", "ogr"}}) {
        SCOPED_TRACE(format);
        const std::string out = dir.Path(std::string("walk.") + format);
        const Outcome o = Convert(dir, ShellQuote(log) + " -t 'Channel Spectrum=0' -f " + format +
                                           " -o " + ShellQuote(out));
        ASSERT_EQ(o.status, 0) << o.err;
        const std::vector<std::string> points =
            std::string(format) == "fgb" ? std::vector<std::string>{"20 10 100", "21 11 200"}
                                         : std::vector<std::string>{"20 10 100", "", "21 11 200"};
        EXPECT_EQ(ReadBack(dir, reader, out, "point"), points);
      }
    }
  }
}

// No line with a position: the layer is still a point layer in WGS 84 that GDAL opens (a
// FlatGeobuf file of 0 bytes, a MapInfo table of no geometry type were not), and the run says
// why it holds no point, on the command line and in what the window shows.
TEST(StructuredValues, ALayerWithoutAPointIsAMappablePointLayer) {
  const logbuild::GpsFix lost = Fix(0, 0, 0, kNoFix);
  TempDir dir;
  const std::string log = dir.Write("walk.vt3", Vt3Log({&lost, nullptr, nullptr}));
  struct Case {
    const char* format;
    const char* file;
    const char* geometry;
    const char* count;
  };
  // FlatGeobuf and KML hold points only: both lines are left out. (GDAL's reader gives every KML
  // layer the geometry type Unknown.)
  const Case cases[] = {{"fgb", "walk.fgb", "Geometry: 3D Point", "Feature Count: 0"},
                        {"kml", "walk.kml", "Geometry: Unknown (any)", "Feature Count: 0"},
                        {"mapinfo", "walk.tab", "Geometry: Point", "Feature Count: 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string out = dir.Path(c.file);
    const Outcome o = Convert(dir, ShellQuote(log) + " -t 'Channel Spectrum=0' -f " + c.format +
                                       " -o " + ShellQuote(out));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("No line had a GPS position"), std::string::npos) << o.err;
    int status = -1;
    const std::string info = Capture("ogrinfo -so -al " + ShellQuote(out) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find(c.geometry), std::string::npos) << info;
    EXPECT_NE(info.find(c.count), std::string::npos) << info;
    EXPECT_NE(info.find("ELLIPSOID[\"WGS 84\""), std::string::npos) << info;
    EXPECT_NE(info.find("Data axis to CRS axis mapping: 2,1"), std::string::npos) << info;
  }

  // The run's result, which the window describes.
  auto found = IdentifyLog(log);
  ASSERT_TRUE(found);
  std::shared_ptr<Product> product = std::move(found->product);
  std::string error;
  Selection selection;
  ASSERT_TRUE(ChooseSelection(*product, {"Channel Spectrum=0"}, selection, error)) << error;
  RunSettings settings;
  settings.sink = MakeRowSink(OutputFormat::kGpkg);
  const RunResult r = DataConvert(product, dir.Path("walk.gpkg"), settings, selection).Run({});
  ASSERT_EQ(r.status, RunStatus::kComplete) << r.reason;
  EXPECT_TRUE(r.noPosition);
  EXPECT_NE(DescribeResult(r, log, "walk.gpkg").find("No line had a GPS position"),
            std::string::npos);
}

// A name as the log holds it: its own spaces at both ends, a control character, a carriage
// return, a tab and a text that reads like the workbook's escape. Every target that can hold a
// character gives it back as it is; XML, which cannot hold U+0001, shows its code.
TEST(StructuredValues, NamesKeepTheirSpacesAndCharactersInEveryFormat) {
  namespace tv = logbuild::tovrel;
  const std::string name = " a\x01z\rc\td_x0041_ ";
  TempDir dir;
  logbuild::LengthFramedLog tovrel;
  tovrel.record(tv::kHeader, tv::Header(0, 0));
  tovrel.record(tv::kGpsPosition, logbuild::BuildGpsMessage(Fix(10, 20, 100, k3D)));
  Bytes ssid{0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
  ssid.insert(ssid.end(), name.begin(), name.end());
  ssid.resize(6 + 32);
  tovrel.record(tv::kSsid, ssid);
  const std::string log = dir.Write("walk.tlf", tovrel.bytes());

  struct Case {
    const char* format;
    const char* file;
    const char* reader;
    std::string expected;
  };
  const Case cases[] = {
      {"csv", "walk.csv", "csv", name},
      {"xlsx", "walk.xlsx", "xlsx", name},
      {"geojson", "walk.geojson", "json", name},
      {"gpkg", "walk.gpkg", "gpkg", name},
      {"fgb", "walk.fgb", "ogr", name},
      {"mapinfo", "walk.tab", "ogr", name},
      {"kml", "walk.kml", "kml", " a\\x01z\rc\td_x0041_ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string out = dir.Path(c.file);
    const Outcome o = Convert(
        dir, ShellQuote(log) + " -t 'SSID Data=SSID' -f " + c.format + " -o " + ShellQuote(out));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> values = ReadBack(dir, c.reader, out, "SSID");
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), c.expected);
  }

  // A format that pads its names loses the padding and only it: the name's leading space stays.
  namespace vta = logbuild::vta;
  vta::AccessPoint ap;
  ap.address = {0x00, 0x0C, 0x41, 0x4B, 0x8B, 0x3A};
  ap.ssid = " lead";
  vta::Log padded;
  padded.header().record(vta::kTypeKeyed, vta::ApPayload(1, ap));
  const std::string vtaLog = dir.Write("walk.vta", padded.bytes());
  const Outcome o = Convert(dir, ShellQuote(vtaLog) + " -t 'AP/Sta Data=SSID' -f csv -o " +
                                     ShellQuote(dir.Path("ap.csv")));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadBack(dir, "csv", dir.Path("ap.csv"), "SSID"), std::vector<std::string>{" lead"});
}

// The same log and choices give the same bytes in every file format, also a second later: no
// format stamps the clock's time into its file.
TEST(StructuredValues, SameChoicesGiveTheSameBytesAtAnyTime) {
  const logbuild::GpsFix fix = Fix(10, 20, 100, k3D);
  TempDir dir;
  const std::string log = dir.Write("walk.vt3", Vt3Log({nullptr, &fix, nullptr, nullptr}));
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"text", "out"},        {"csv", "csv"}, {"xlsx", "xlsx"}, {"mapinfo", "tab"},
      {"geojson", "geojson"}, {"kml", "kml"}, {"gpkg", "gpkg"}, {"fgb", "fgb"}};
  for (const char* run : {"a", "b"}) {
    std::filesystem::create_directory(dir.Path(run));
    for (const auto& [format, extension] : formats) {
      const std::string out = dir.Path(std::string(run) + "/walk." + extension);
      const Outcome o = Convert(dir, ShellQuote(log) + " -f " + format + " -o " + ShellQuote(out));
      ASSERT_EQ(o.status, 0) << format << ": " << o.err;
    }
    // The clock moves on to its next second before the second run.
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("a"))) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    EXPECT_EQ(ReadFile(entry.path().string()), ReadFile(dir.Path("b/" + name)));
  }
  EXPECT_EQ(files, 11);  // the MapInfo table is four files
}

}  // namespace
}  // namespace orvane
