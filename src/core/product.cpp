#include "core/product.h"

#include <algorithm>
#include <cstring>

#include "gps/gps_fields.h"

namespace orvane {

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
    dst.fieldOrder = src.fieldOrder;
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

void Product::FillTypes(std::span<const TypeSpec> types) {
  types_ = types.first(std::min(types.size(), kMaxTypeCount));
  data = _Data{};
  for (int t = 0; t < kMaxTypes; ++t) Type(t).order = 0;
  int t = 0;
  for (const TypeSpec& declared : types_) {
    _Type& type = Type(t++);
    type.name = declared.name;
    const size_t count = std::min(declared.fields.size(), kMaxFieldCount);
    for (size_t f = 0; f < count; ++f) type.fields[f].name = declared.fields[f].name;
    type.fieldCount = static_cast<int32_t>(count);
  }
  data.typeCount = t;
  delimiter = ',';
}

FieldSpec Product::FieldInfo(int type, int field) const {
  if (type < 0 || type >= data.typeCount || field < 0 || field >= FieldCount(type)) return {};
  return types_[static_cast<size_t>(type)].fields[static_cast<size_t>(field)];
}

void Product::SetFieldOrder(int type, std::span<const int> first) {
  if (type < 0 || type >= data.typeCount) return;
  const int count = FieldCount(type);
  std::array<bool, kMaxFields> placed{};
  auto& order = Type(type).fieldOrder;
  order = Selection::TableOrder();
  int n = 0;
  for (int f : first) {
    if (f < 0 || f >= count || placed[static_cast<size_t>(f)]) continue;
    placed[static_cast<size_t>(f)] = true;
    order[static_cast<size_t>(n++)] = static_cast<int8_t>(f);
  }
  for (int f = 0; f < count; ++f)
    if (!placed[static_cast<size_t>(f)]) order[static_cast<size_t>(n++)] = static_cast<int8_t>(f);
}

void Product::MarkValueEnd() {
  marks_.valueEnds.push_back(static_cast<uint32_t>(line.size() - 1));
}

void Product::MarkDelimiters(size_t start) {
  const char* base = line.data();
  const char* p = base + start;
  const char* end = base + line.size();
  while (p < end) {
    const void* d = std::memchr(p, delimiter, static_cast<size_t>(end - p));
    if (!d) break;
    const char* q = static_cast<const char*>(d);
    marks_.valueEnds.push_back(static_cast<uint32_t>(q - base));
    p = q + 1;
  }
}

int Product::FieldRepeat(int type, int field) const {
  // Only what the type table holds: a field the table left out has no titles to repeat.
  if (type < 0 || type >= data.typeCount || field < 0 || field >= FieldCount(type)) return 1;
  return types_[static_cast<size_t>(type)].fields[static_cast<size_t>(field)].repeat;
}

void Product::AppendGpsFields(int t) {
  const auto& checked = active_->types[static_cast<size_t>(t)].checked;
  GpsTexts& cache = gpsTexts_;
  if (cache.valid && cache.generation == gps.Generation() && cache.type == t &&
      cache.delimiter == delimiter && cache.checked == checked) {
    const size_t start = line.size();
    line.append(cache.text);
    // GPS texts hold no comma, the delimiter of a marked run.
    if (marking_) MarkDelimiters(start);
    return;
  }
  const size_t start = line.size();
  FormatGpsFields(t);
  cache.text.assign(line, start);
  cache.valid = true;
  cache.generation = gps.Generation();
  cache.type = t;
  cache.delimiter = delimiter;
  cache.checked = checked;
}

void Product::FormatGpsFields(int t) {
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
  fixed(gps::kLatitudeDecimalDegrees, lat.decimalDegrees);
  integer(gps::kLatitudeDegrees, lat.degrees);
  integer(gps::kLatitudeMinutes, lat.minutes);
  fixed(gps::kLatitudeDecimalMinutes, lat.decimalMinutes);
  integer(gps::kLatitudeSeconds, lat.seconds);
  letter(gps::kLatitudeHemisphere, lat.hemisphere);
  fixed(gps::kLongitudeDecimalDegrees, lon.decimalDegrees);
  integer(gps::kLongitudeDegrees, lon.degrees);
  integer(gps::kLongitudeMinutes, lon.minutes);
  fixed(gps::kLongitudeDecimalMinutes, lon.decimalMinutes);
  integer(gps::kLongitudeSeconds, lon.seconds);
  letter(gps::kLongitudeHemisphere, lon.hemisphere);
  if (FieldOn(t, gps::kTime)) {
    gps.AppendTimeText(line);
    EndField();
  }
  twoDigits(gps::kHour, gps.hour);
  twoDigits(gps::kMinute, gps.minute);
  twoDigits(gps::kSecond, gps.second);
  if (FieldOn(t, gps::kDate)) {
    gps.AppendDateText(line);
    EndField();
  }
  twoDigits(gps::kMonth, gps.month);
  twoDigits(gps::kDay, gps.day);
  twoDigits(gps::kYear, gps.year);
  if (FieldOn(t, gps::kAltitude)) {
    AppendPrintfFixed(line, gps.position2.height1 * gps::kFeetPerCentimetre, 2);
    EndField();
  }
  if (FieldOn(t, gps::kVelocity)) {
    AppendPrintfFixed(
        line, static_cast<double>(gps.speed3D) * gps::kMilesPerHourPerCentimetrePerSecond, 2);
    EndField();
  }
  AppendField(t, gps::kStatus, gps.FixText());
}

void Product::SetLineTypes(std::initializer_list<int> types) {
  lineTypes_ = 0;
  for (int t : types)
    if (t >= 0 && t < kMaxTypes) lineTypes_ |= uint32_t{1} << t;
}

std::string Product::NoLineReason(const Selection& selection) const {
  std::string lineTypes;
  for (int t = 0; t < TypeCount(); ++t) {
    if (!(lineTypes_ >> t & 1u)) continue;
    if (selection.IsSelected(t)) return {};
    lineTypes += (lineTypes.empty() ? "" : ", ") + TypeName(t);
  }
  if (lineTypes.empty()) return {};
  return "the selected data types write no line of their own in this log; lines come with " +
         lineTypes + ": select one of them too";
}

}  // namespace orvane
