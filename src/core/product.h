// Product: what every log reader shares.
//
// One Product stands for one recognised log. It holds the type table (names, kinds and roles of
// the data types and fields), the input file during a run, the GPS decoder, the delimiter and
// the line under construction. What goes out (types, their order, fields and their order) is a
// Selection the front end owns and hands in; the product keeps none. Readers frame records
// (ReadRecord), fold them into state (ParseRecord, which says which type's line is due without
// knowing the selection) and write what each data type contributes to a line through a value
// writer (WriteValues); the walk over a selection that orders the types is shared here.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fields.h"
#include "base/text.h"
#include "core/file.h"
#include "core/observations.h"
#include "core/selection.h"
#include "core/values.h"
#include "gps/gps_fields.h"
#include "gps/tgps.h"

namespace orvane {

// What ParseRecord reports about the record it has just interpreted.
enum RecordKind : int32_t {
  kStateOnly = 0,
  kDataLine = 1,
  kExtent = 2,
};

class Product;

// Builds a reader for a log; it opens nothing.
using ProductFactory = std::unique_ptr<Product> (*)(const std::string& fileName);

class Product {
 public:
  struct _Field {
    std::string name;
  };
  struct _Type {
    std::string name;
    int32_t fieldCount = 0;
    std::array<_Field, kMaxFields> fields;
  };
  struct _Data {
    int32_t typeCount = 0;
    std::array<_Type, kMaxTypes> types;
  };

  explicit Product(std::string fileName);
  virtual ~Product();
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;

  // --- The seven operations a run drives, in this order. ---
  virtual bool Open();
  virtual void Close();
  // Frames the next record; returns the bytes of the file it consumed, or 0 to end the run.
  virtual int32_t ReadRecord() = 0;
  // Folds the record read last into the reader's state; returns a RecordKind. A data line says
  // through DueType which type's selection makes it due: the reader does not know the selection.
  virtual int32_t ParseRecord() = 0;
  virtual int32_t DataExtent() { return extent; }

  // --- What a selection of the caller's writes, in the text output or as cells. ---
  // The titles line, ending in "\n"; also left in `line`.
  const std::string& TitlesFor(const Selection& selection);
  // The output line(s) for the current state, each ending in "\n"; also left in `line`.
  const std::string& LinesFor(const Selection& selection);
  void WriteTitles(TextValues& out);
  // The line(s) of the current state: one, or one per entry of the reader's table of entries
  // when the type that shows an entry is selected.
  void WriteLines(TextValues& out) { WalkLines(out); }
  void WriteLines(CellValues& out) { WalkLines(out); }

  // The type whose selection makes the last data line due; -1 when any selection does.
  int DueType() const { return dueType_; }
  bool LineDue(const Selection& selection) const {
    return dueType_ < 0 || selection.IsSelected(dueType_);
  }

  // --- The type table, as the window and the command line show it. ---
  int32_t TypeCount() const { return data.typeCount; }
  const std::string& TypeName(int type) const { return Type(type).name; }
  int32_t FieldCount(int type) const { return Type(type).fieldCount; }
  const std::string& FieldName(int type, int field) const { return Field(type, field).name; }
  // What the reader's table says of a field: its kind, decimals, series length and role.
  FieldSpec FieldInfo(int type, int field) const;
  // The first field of the type with that role, or -1.
  int FieldWithRole(int type, Role role) const;
  const std::string& InputFileName() const { return fileName; }
  void UseDelimiter(char c) { delimiter = c; }
  char Delimiter() const { return delimiter; }

  // Bytes of the input as opened by Open.
  int64_t InputSize() const { return fileHandle.Size(); }
  // Block size of the input reads (tests vary it to prove counts do not depend on it).
  void SetReadBufferSize(size_t bytes) { fileHandle.SetBufferSize(bytes); }
  const std::string& OpenError() const { return fileHandle.Error(); }
  // The latest GPS position.
  const TGPS& Gps() const { return gps; }
  // The latest GPS message's date and time for an observation; none where the message's are
  // not a real instant (a damaged message), so a table or capture never shows year -31534.
  ObservedTime GpsTime() const {
    return ObservedTime::Of(ObservedTime::Source::kGps, gps.year, gps.month, gps.day, gps.hour,
                            gps.minute, gps.second);
  }
  // The system's reason when a read of the input failed during the run; empty otherwise.
  const std::string& ReadError() const { return fileHandle.ReadError(); }

  // Who hears what the records were (sightings, frames, sweeps); null: nobody, and the reader
  // spends nothing on telling.
  void SetObserver(Observer* observer) { observer_ = observer; }

  // The factory that built this reader, when identification did. A run converts on a reader of
  // its own made by it, so every run starts from the state of a freshly loaded log whatever
  // earlier runs left behind.
  void SetFactory(ProductFactory make) { factory_ = make; }
  ProductFactory Factory() const { return factory_; }

  // Why a run with this selection writes no line at all, for the user; empty when it can write
  // lines. Records of some types never give a line of their own (a receiver whose position
  // messages only update the position), so a selection of only such types writes nothing.
  std::string NoLineReason(const Selection& selection) const;

  // How often a field's title repeats in the titles line, from the reader's table: a series
  // field writes one value, and so one title, per element.
  int FieldRepeat(int type, int field) const;

 protected:
  // What a selected type contributes to a data line, every field through the writer's call for
  // its kind. Each reader implements both with one template of its own.
  virtual void WriteValues(TextValues& out, int type) = 0;
  virtual void WriteValues(CellValues& out, int type) = 0;

  // A reader whose state holds a table of entries (access points it knows) says which type shows
  // one entry, how many entries there are, and makes entry n (from 1) the one that type shows,
  // answering whether it is in use. With that type selected a record gives one line per entry
  // in use, and none while the table is empty.
  virtual int EntryType() const { return -1; }
  virtual int EntryCount() const { return 0; }
  virtual bool ShowEntry(int /*n*/) { return false; }

  template <class Out>
  void WalkLines(Out& out) {
    const int type = EntryType();
    if (type < 0 || !out.Selected(type)) return WalkLine(out);
    const int count = EntryCount();
    for (int n = 1; n <= count; ++n)
      if (ShowEntry(n)) WalkLine(out);
  }

  // One line: each selected type in output order.
  template <class Out>
  void WalkLine(Out& out) {
    const Selection& s = out.Choice();
    out.BeginLine();
    for (int32_t i = 0; i < s.walkCount; ++i) {
      const int type = s.walk[static_cast<size_t>(i)];
      out.BeginType(type);
      WriteValues(out, type);
      out.EndType();
    }
    out.EndLine();
  }

  // ParseRecord's result for a record that gives a line when `type` is selected.
  int32_t LineFor(int type) {
    dueType_ = type;
    return kDataLine;
  }

  // The GPS fields of type `gpsType`: formatted once per message and then copied, since the
  // values change only when a message arrives while lines go out for every capture between.
  template <class Out>
  void AppendGpsFields(Out& out, int gpsType);

  // Clears the table and fills it from the reader's type table, which it keeps for the repeat
  // counts of the titles: the table must outlive the reader, as the readers' constant tables
  // do. Types past kMaxTypes and fields past kMaxFields are left out; the tables' static checks
  // keep them from existing.
  void FillTypes(std::span<const TypeSpec> types);
  // The types whose records give lines; every type unless a reader says otherwise.
  void SetLineTypes(std::initializer_list<int> types);

  _Type& Type(int type) { return data.types[static_cast<size_t>(type)]; }
  const _Type& Type(int type) const { return data.types[static_cast<size_t>(type)]; }
  _Field& Field(int type, int field) { return Type(type).fields[static_cast<size_t>(field)]; }
  const _Field& Field(int type, int field) const {
    return Type(type).fields[static_cast<size_t>(field)];
  }

  // Set while someone listens for observations.
  Observer* observer_ = nullptr;

  _Data data;
  InputFile fileHandle;
  std::string fileName;
  std::array<uint8_t, 6028> recordBuffer{};
  TGPS gps;
  char delimiter = ',';
  std::string line;
  int32_t extent = 0;

 private:
  template <class Out>
  void GpsValues(Out& out, int gpsType);

  // The GPS part of the last line that held one, and what it was made from.
  struct GpsCache {
    bool valid = false;
    uint64_t generation = 0;
    int type = -1;
    char delimiter = 0;
    std::array<bool, kMaxFields> checked{};
    std::string text;
    std::vector<Cell> cells;  // offsets from the start of `text`
    bool Holds(uint64_t g, int t, char d, const std::array<bool, kMaxFields>& c) const {
      return valid && generation == g && type == t && delimiter == d && checked == c;
    }
    // Notes what the texts just kept were made from.
    void Made(uint64_t g, int t, char d, const std::array<bool, kMaxFields>& c) {
      generation = g;
      type = t;
      delimiter = d;
      checked = c;
      valid = true;
    }
  };
  GpsCache gpsText_;
  GpsCache gpsCells_;

  int dueType_ = -1;
  ProductFactory factory_ = nullptr;
  std::span<const TypeSpec> types_;
  uint32_t lineTypes_ = ~uint32_t{0};
};

// Every type of the product's table in table order, every field ticked: what the command line
// converts when it is given no type.
Selection WholeTable(const Product& product);

template <class Out>
void Product::AppendGpsFields(Out& out, int t) {
  const auto& checked = out.Choice().types[static_cast<size_t>(t)].checked;
  if constexpr (!Out::kCells) {
    std::string& line = out.Line();
    if (gpsText_.Holds(gps.Generation(), t, out.Delimiter(), checked)) {
      line.append(gpsText_.text);
      return;
    }
    const size_t start = line.size();
    GpsValues(out, t);
    gpsText_.text.assign(line, start);
    gpsText_.Made(gps.Generation(), t, out.Delimiter(), checked);
  } else {
    std::string& text = out.Text();
    std::vector<Cell>& cells = out.Cells();
    const auto base = static_cast<uint32_t>(text.size());
    if (gpsCells_.Holds(gps.Generation(), t, 0, checked)) {
      text.append(gpsCells_.text);
      for (Cell c : gpsCells_.cells) {
        c.begin += base;
        c.end += base;
        cells.push_back(c);
      }
      return;
    }
    const size_t first = cells.size();
    GpsValues(out, t);
    gpsCells_.text.assign(text, base);
    gpsCells_.cells.assign(cells.begin() + static_cast<std::ptrdiff_t>(first), cells.end());
    for (Cell& c : gpsCells_.cells) {
      c.begin -= base;
      c.end -= base;
    }
    gpsCells_.Made(gps.Generation(), t, 0, checked);
  }
}

template <class Out>
void Product::GpsValues(Out& out, int t) {
  (void)t;
  const GpsAngle& lat = gps.position2.latitude;
  const GpsAngle& lon = gps.position2.longitude;
  auto fixed = [&](int field, double v) {
    out.Decimal(field, [v](std::string& s) { AppendFixed(s, v, 7, 4); });
  };
  auto twoDigits = [&](int field, int v) {
    out.Integer(field, v, [v](std::string& s) { AppendIntMinDigits(s, v, 2); });
  };
  auto letter = [&](int field, char c) { out.Text(field, std::string_view(&c, 1)); };
  fixed(gps::kLatitudeDecimalDegrees, lat.decimalDegrees);
  out.Integer(gps::kLatitudeDegrees, lat.degrees);
  out.Integer(gps::kLatitudeMinutes, lat.minutes);
  fixed(gps::kLatitudeDecimalMinutes, lat.decimalMinutes);
  out.Integer(gps::kLatitudeSeconds, lat.seconds);
  letter(gps::kLatitudeHemisphere, lat.hemisphere);
  fixed(gps::kLongitudeDecimalDegrees, lon.decimalDegrees);
  out.Integer(gps::kLongitudeDegrees, lon.degrees);
  out.Integer(gps::kLongitudeMinutes, lon.minutes);
  fixed(gps::kLongitudeDecimalMinutes, lon.decimalMinutes);
  out.Integer(gps::kLongitudeSeconds, lon.seconds);
  letter(gps::kLongitudeHemisphere, lon.hemisphere);
  out.Time(gps::kTime, [this](std::string& s) { gps.AppendTimeText(s); });
  twoDigits(gps::kHour, gps.hour);
  twoDigits(gps::kMinute, gps.minute);
  twoDigits(gps::kSecond, gps.second);
  out.Date(gps::kDate, [this](std::string& s) { gps.AppendDateText(s); });
  twoDigits(gps::kMonth, gps.month);
  twoDigits(gps::kDay, gps.day);
  twoDigits(gps::kYear, gps.year);
  const double feet = gps.position2.height1 * gps::kFeetPerCentimetre;
  out.Decimal(gps::kAltitude, [feet](std::string& s) { AppendPrintfFixed(s, feet, 2); });
  const double mph = static_cast<double>(gps.speed3D) * gps::kMilesPerHourPerCentimetrePerSecond;
  out.Decimal(gps::kVelocity, [mph](std::string& s) { AppendPrintfFixed(s, mph, 2); });
  out.Text(gps::kStatus, gps.FixText());
}

}  // namespace orvane
