// Google Benchmark cases for the hot paths of a conversion: framing per reader, the element
// walk of captured beacons, the lines (LinesFor) of the heavy data types, the whole record loop per
// workload, and the number texts against their general forms.
//
// The sample logs come from orvane-synth (16 MiB each), written once into a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/product.h"
#include "core/rows.h"
#include "core/run_loop.h"
#include "gps/tgps.h"
#include "logbuild/dot11.h"
#include "readers/registry.h"
#include "readers/vantor/reader_11b.h"
#include "readers/vt3/vt3.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSampleBytes = 16 << 20;

// Sample logs, written on first use and removed when the program ends.
class Samples {
 public:
  ~Samples() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  const std::string& Path(const std::string& format) {
    auto it = paths_.find(format);
    if (it != paths_.end()) return it->second;
    if (dir_.empty()) {
      std::string templ = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
      if (!::mkdtemp(templ.data())) std::abort();
      dir_ = templ;
    }
    std::string path = (fs::path(dir_) / (format + ".log")).string();
    std::string command = std::string(ORVANE_SYNTH) + " " + format + " -o " + path + " --size " +
                          std::to_string(kSampleBytes);
    if (std::system(command.c_str()) != 0) std::abort();
    return paths_[format] = path;
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> paths_;
};

Samples& TheSamples() {
  static Samples samples;
  return samples;
}

std::unique_ptr<Product> OpenSample(const std::string& format) {
  auto found = IdentifyLog(TheSamples().Path(format));
  if (!found) std::abort();
  return std::move(found->product);
}

// Selects the named types (all when empty) with every field checked, in table order.
Selection SelectTypes(const Product& p, const std::vector<std::string>& names) {
  Selection s = Selection::Nothing(p.TypeCount());
  int position = 0;
  for (int t = 0; t < p.TypeCount(); ++t) {
    bool wanted = names.empty();
    for (const auto& n : names) wanted = wanted || n == p.TypeName(t);
    if (!wanted) continue;
    s.Select(t, position++);
    s.CheckFields(t, p.FieldCount(t));
  }
  return s;
}

// Framing alone: every record of the log, nothing interpreted.
void Framing(benchmark::State& state, const std::string& format) {
  auto p = OpenSample(format);
  int64_t bytes = 0, records = 0;
  for (auto _ : state) {
    if (!p->Open()) std::abort();
    for (int32_t n; (n = p->ReadRecord()) > 0;) {
      bytes += n;
      ++records;
    }
    p->Close();
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(records);
}

// Lines in a text, through memchr: a loop over every character would cost about as much as
// writing the text and hide what the reader spends.
int64_t CountLines(const std::string& text) {
  int64_t n = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && (p = static_cast<const char*>(
                         std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
    ++n;
    ++p;
  }
  return n;
}

// The run loop's hooks for a benchmark: each due line as text, or as cells.
class Lines final : public RecordLoop::Hooks, public LineTarget {
 public:
  Lines(const Selection& selection, CellValues* cells) : selection_(selection), cells_(cells) {}
  bool Line(Product& p, const Position&) override {
    if (cells_) {
      p.WriteLines(*cells_);
      return true;
    }
    const std::string& text = p.LinesFor(selection_);
    bytes += static_cast<int64_t>(text.size());
    lines += CountLines(text);
    return true;
  }
  bool Line(std::string_view text, std::span<const Cell> cells) override {
    bytes += static_cast<int64_t>(text.size());
    lines += 1;
    benchmark::DoNotOptimize(cells.data());
    return true;
  }
  int64_t bytes = 0, lines = 0;

 private:
  const Selection& selection_;
  CellValues* cells_;
};

// The whole record loop of a run (frame, fold, format) without writing: bytes are output text
// (the cells' texts without delimiters), items are lines.
void Records(benchmark::State& state, const std::string& format,
             const std::vector<std::string>& types, bool asCells) {
  auto p = OpenSample(format);
  const Selection selection = SelectTypes(*p, types);
  p->UseDelimiter(',');
  const std::vector<Column> columns = OutputColumns(*p, selection);
  const std::array<int, kMaxTypes> perType = CellsPerType(columns);
  Lines hooks(selection, nullptr);
  CellValues cells(selection, perType, hooks);
  Lines cellHooks(selection, &cells);
  Lines& used = asCells ? cellHooks : hooks;
  for (auto _ : state) {
    if (!p->Open()) std::abort();
    RecordLoop loop(*p, selection);
    loop.Run(used);
    p->Close();
  }
  state.SetBytesProcessed(hooks.bytes);
  state.SetItemsProcessed(hooks.lines);
}

// The text of the current state alone, on the state left by the log's 200th line.
void Format(benchmark::State& state, const std::string& format,
            const std::vector<std::string>& types) {
  auto p = OpenSample(format);
  const Selection selection = SelectTypes(*p, types);
  if (!p->Open()) std::abort();
  // A few seconds of the walk first, so every table and spectrum holds real values.
  int seen = 0;
  while (p->ReadRecord() > 0) {
    if (p->ParseRecord() == kDataLine && p->LineDue(selection) && ++seen == 200) break;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& text = p->LinesFor(selection);
    bytes += static_cast<int64_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  p->Close();
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations());
}

const std::vector<std::string> kAll;
const std::vector<std::string> kApAndGps = {"AP/Sta Data", "GPS"};

BENCHMARK_CAPTURE(Framing, tovrel, std::string("tovrel"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Framing, pernix, std::string("pernix"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Framing, quastrel, std::string("quastrel"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Framing, vt3, std::string("vt3"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Framing, vta, std::string("vta"))->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Records, vt3_ap_gps, std::string("vt3"), kApAndGps, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Records, quastrel_all, std::string("quastrel"), kAll, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Records, vta_all, std::string("vta"), kAll, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Records, tovrel_all, std::string("tovrel"), kAll, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Records, pernix_all, std::string("pernix"), kAll, false)
    ->Unit(benchmark::kMillisecond);
// The same loops writing cells, as the structured outputs receive them.
BENCHMARK_CAPTURE(Records, vt3_ap_gps_cells, std::string("vt3"), kApAndGps, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Records, quastrel_all_cells, std::string("quastrel"), kAll, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Records, vta_all_cells, std::string("vta"), kAll, true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Format, quastrel_full_spectrum, std::string("quastrel"),
                  std::vector<std::string>{"Full Spectrum"});
BENCHMARK_CAPTURE(Format, quastrel_channel_spectrum, std::string("quastrel"),
                  std::vector<std::string>{"Channel Spectrum"});
BENCHMARK_CAPTURE(Format, quastrel_ap_sta, std::string("quastrel"),
                  std::vector<std::string>{"AP/Sta Data"});
BENCHMARK_CAPTURE(Format, quastrel_gps, std::string("quastrel"),
                  std::vector<std::string>{"AP/Sta Data", "GPS"});
BENCHMARK_CAPTURE(Format, vta_all, std::string("vta"), kAll);
BENCHMARK_CAPTURE(Format, tovrel_all, std::string("tovrel"), kAll);

// The element walk of a beacon capture: what ParseRecord spends on each captured beacon.
class BeaconParser : public vt3::VT3 {
 public:
  BeaconParser() : VT3("") {}
  void Load(const std::vector<uint8_t>& record) {
    std::copy(record.begin(), record.end(), payload.begin());
    CommitPayload(vantor::kCaptureRecord, record.size());
  }
};

void ElementWalk(benchmark::State& state) {
  logbuild::dot11::ApBody body{.timestamp = 1,
                               .capability = logbuild::dot11::kCapabilityEss,
                               .ssid = "Main Street Cafe free wireless access",
                               .channel = 6,
                               .extra = {}};
  auto frame = logbuild::dot11::BeaconFrame({0, 0x40, 0x96, 1, 2, 3}, 7, body);
  auto record = logbuild::CapturePayload(logbuild::Capture{}, frame);
  BeaconParser parser;
  for (auto _ : state) {
    parser.Load(record);
    benchmark::DoNotOptimize(parser.ParseRecord());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(record.size()));
}
BENCHMARK(ElementWalk);

// --- Number texts: each fast form beside the general one it stands in for. ---

std::vector<double> Angles() {
  std::mt19937_64 random(3);
  std::vector<double> v;
  for (int i = 0; i < 4096; ++i) {
    GpsAngle a = DecodeAngle(static_cast<int32_t>(random() % 648000000) - 324000000, i & 1);
    v.push_back(i & 2 ? a.decimalDegrees : a.decimalMinutes);
  }
  return v;
}

template <class F>
void TextCase(benchmark::State& state, const std::vector<double>& values, F&& write) {
  std::string out;
  out.reserve(1 << 16);
  size_t i = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    write(out, values[i++ & (values.size() - 1)]);
    bytes += static_cast<int64_t>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}

void FixedAngle(benchmark::State& s) {
  static const auto v = Angles();
  TextCase(s, v, [](std::string& o, double x) { AppendFixed(o, x, 7, 4); });
}
void FixedAngleByDigits(benchmark::State& s) {
  static const auto v = Angles();
  TextCase(s, v, [](std::string& o, double x) { AppendFixedByDigits(o, x, 7, 4); });
}
std::vector<double> Altitudes() {
  std::vector<double> v;
  for (int i = 0; i < 4096; ++i) v.push_back((i * 7919 % 300000) * 0.03281);
  return v;
}
void PrintfAltitude(benchmark::State& s) {
  static const auto v = Altitudes();
  TextCase(s, v, [](std::string& o, double x) { AppendPrintfFixed(o, x, 2); });
}
void PrintfAltitudeByDigits(benchmark::State& s) {
  static const auto v = Altitudes();
  TextCase(s, v, [](std::string& o, double x) { AppendPrintfFixedByDigits(o, x, 2); });
}
std::vector<double> Levels() {
  std::vector<double> v;
  for (int i = 0; i < 4096; ++i) v.push_back(static_cast<double>(-96 * 256 + i * 13 % 16000));
  return v;
}
void Level256(benchmark::State& s) {
  static const auto v = Levels();
  TextCase(s, v, [](std::string& o, double x) { AppendLevel256(o, static_cast<int32_t>(x)); });
}
void Level256ByDigits(benchmark::State& s) {
  static const auto v = Levels();
  TextCase(s, v, [](std::string& o, double x) { AppendFixedByDigits(o, x / 256.0, 6, 2); });
}
// A spectrum's worth of levels written in place, as a series field writes them: through the
// table and through the digit arithmetic it replaced.
template <char* (*Put)(char*, int32_t)>
void LevelSeries(benchmark::State& state) {
  static const auto v = Levels();
  std::vector<char> out(v.size() * (kMaxLevel16Text + 1));
  int64_t bytes = 0;
  for (auto _ : state) {
    char* p = out.data();
    for (double x : v) {
      p = Put(p, static_cast<int32_t>(x));
      *p++ = ',';
    }
    bytes += p - out.data();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
  state.SetBytesProcessed(bytes);
}
BENCHMARK_TEMPLATE(LevelSeries, PutLevel256);
BENCHMARK_TEMPLATE(LevelSeries, PutLevel256ByDigits);

void SmallUnsigned(benchmark::State& s) {
  static const auto v = Levels();
  TextCase(s, v,
           [](std::string& o, double x) { AppendUnsigned(o, static_cast<uint64_t>(-x) % 200); });
}
void HexByte(benchmark::State& s) {
  static const auto v = Levels();
  TextCase(s, v, [](std::string& o, double x) { AppendHexByte(o, static_cast<uint8_t>(-x)); });
}
BENCHMARK(FixedAngle);
BENCHMARK(FixedAngleByDigits);
BENCHMARK(PrintfAltitude);
BENCHMARK(PrintfAltitudeByDigits);
BENCHMARK(Level256);
BENCHMARK(Level256ByDigits);
BENCHMARK(SmallUnsigned);
BENCHMARK(HexByte);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
