#include "core/product.h"

#include <cstdio>

namespace orvane {

const FieldTable kGpsType = {
    "GPS",
    {"Latitude (Dec. Deg.)",
     "Latitude (Deg.)",
     "Latitude (Min.)",
     "Latitude (Dec. Min.)",
     "Latitude (Sec.)",
     "Latitude (Hem.)",
     "Longitude (Dec. Deg.)",
     "Longitude (Deg.)",
     "Longitude (Min.)",
     "Longitude (Dec. Min.)",
     "Longitude (Sec.)",
     "Longitude (Hem.)",
     "Time (HH:MM:SS)",
     "Hour (HH)",
     "Minute (MM)",
     "Second (SS)",
     "Date (MM/DD/YY)",
     "Month (MM)",
     "Day (DD)",
     "Year (YY)",
     "Altitude (FT)",
     "Velocity (MPH)",
     "Status"},
};

Product::Product(std::string name) : fileName(std::move(name)) {
  // Long series lines (hundreds of spectrum values) fit without growing mid-run.
  line.reserve(16 * 1024);
}

Product::~Product() = default;

bool Product::Open() {
  if (!fileHandle.Open(fileName)) return false;
  return true;
}

void Product::Close() {
  fileHandle.Close();
}

void Product::MarkTypeSelected(int type, int position) {
  Type(type).selected = 1;
  Type(type).order = position;
}

void Product::MarkTypeDeselected(int type) {
  if (type < 0 || type >= kMaxTypes) return;
  Type(type).selected = 0;
  Type(type).order = -1;
}

Selection Product::CurrentSelection() const {
  Selection s;
  s.typeCount = data.typeCount;
  for (int t = 0; t < kMaxTypes; ++t) {
    const _Type& src = Type(t);
    Selection::Type& dst = s.types[static_cast<size_t>(t)];
    dst.selected = src.selected != 0;
    dst.order = src.order;
    for (int f = 0; f < kMaxFields; ++f)
      dst.checked[static_cast<size_t>(f)] = src.fields[static_cast<size_t>(f)].checked != 0;
  }
  // The walk looks, for each position in turn, for the lowest selected type holding it, and
  // stops at the first position that none holds: a gap cuts off every type behind it.
  int count = data.typeCount < 0 ? 0 : (data.typeCount > kMaxTypes ? kMaxTypes : data.typeCount);
  for (int p = 0; p < kMaxTypes; ++p) {
    int found = -1;
    for (int t = 0; t < count; ++t) {
      if (s.types[static_cast<size_t>(t)].selected && s.types[static_cast<size_t>(t)].order == p) {
        found = t;
        break;
      }
    }
    if (found < 0) break;
    s.walk[static_cast<size_t>(s.walkCount++)] = static_cast<int8_t>(found);
  }
  return s;
}

void Product::PinSelection(const Selection& selection) {
  pinned_value_ = selection;
  pinned_ = true;
  active_ = &pinned_value_;
}

void Product::UnpinSelection() {
  pinned_ = false;
  active_ = &live_;
}

const std::string& Product::FieldTitles() {
  return Walk([this](int type) {
    int fields = FieldCount(type);
    for (int f = 0; f < fields; ++f) {
      if (!FieldOn(type, f)) continue;
      int repeat = FieldRepeat(type, f);
      for (int i = 0; i < repeat; ++i) AppendField(type, f, FieldName(type, f));
    }
  });
}

const std::string& Product::FormatRecord() {
  return Walk([this](int type) { AppendTypeValues(type); });
}

void Product::FillTypes(std::initializer_list<FieldTable> types) {
  data = _Data{};
  for (int t = 0; t < kMaxTypes; ++t) Type(t).order = 0;
  int t = 0;
  for (const FieldTable& table : types) {
    _Type& type = Type(t++);
    type.name = table.name;
    int f = 0;
    for (std::string_view name : table.fields) type.fields[static_cast<size_t>(f++)].name = name;
    type.fieldCount = f;
  }
  data.typeCount = t;
  delimiter = ',';
}

std::string Product::AltitudeText(double centimetres) {
  return PrintfFixed(centimetres * 0.03281, 2);
}

std::string Product::VelocityText(int16_t centimetresPerSecond) {
  return PrintfFixed(static_cast<double>(centimetresPerSecond) * 0.02237, 2);
}

void Product::AppendGpsFields(int t) {
  const GpsAngle& lat = gps.position2.latitude;
  const GpsAngle& lon = gps.position2.longitude;
  auto fixed = [&](int field, double v) {
    if (!FieldOn(t, field)) return;
    AppendFixed(line, v, 7, 4);
    EndField();
  };
  auto integer = [&](int field, int64_t v) {
    if (!FieldOn(t, field)) return;
    AppendSigned(line, v);
    EndField();
  };
  auto twoDigits = [&](int field, int v) {
    if (!FieldOn(t, field)) return;
    AppendIntMinDigits(line, v, 2);
    EndField();
  };
  auto letter = [&](int field, char c) {
    if (!FieldOn(t, field)) return;
    line.push_back(c);
    EndField();
  };
  fixed(0, lat.decimalDegrees);
  integer(1, lat.degrees);
  integer(2, lat.minutes);
  fixed(3, lat.decimalMinutes);
  integer(4, lat.seconds);
  letter(5, lat.hemisphere);
  fixed(6, lon.decimalDegrees);
  integer(7, lon.degrees);
  integer(8, lon.minutes);
  fixed(9, lon.decimalMinutes);
  integer(10, lon.seconds);
  letter(11, lon.hemisphere);
  if (FieldOn(t, 12)) {
    gps.AppendTimeText(line);
    EndField();
  }
  twoDigits(13, gps.hour);
  twoDigits(14, gps.minute);
  twoDigits(15, gps.second);
  if (FieldOn(t, 16)) {
    gps.AppendDateText(line);
    EndField();
  }
  twoDigits(17, gps.month);
  twoDigits(18, gps.day);
  twoDigits(19, gps.year);
  if (FieldOn(t, 20)) {
    AppendPrintfFixed(line, gps.position2.height1 * 0.03281, 2);
    EndField();
  }
  if (FieldOn(t, 21)) {
    AppendPrintfFixed(line, static_cast<double>(gps.speed3D) * 0.02237, 2);
    EndField();
  }
  AppendField(t, 22, gps.FixText());
}

}  // namespace orvane
