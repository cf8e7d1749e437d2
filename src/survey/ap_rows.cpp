#include "survey/ap_rows.h"

#include <cstdio>

namespace orvane::survey {

namespace {

Column Text(const char* title, FieldKind kind = FieldKind::kText) {
  return Column{.title = title, .kind = kind};
}
Column Integer(const char* title) {
  return Column{.title = title, .kind = FieldKind::kInteger};
}
Column Decimal(const char* title, uint8_t decimals) {
  return Column{.title = title, .kind = FieldKind::kDecimal, .decimals = decimals};
}

// Decimals of a position: 7 places of a degree are about a centimetre.
constexpr int kDegreeDecimals = 7;

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out.append(out.empty() ? "" : "; ").append(n);
  return out;
}

}  // namespace

const std::vector<Column>& ApColumns() {
  static const std::vector<Column> columns = [] {
    std::vector<Column> c = {
        Text("BSSID", FieldKind::kMac),
        Text("SSID"),
        Integer("Channel"),
        Text("Channels"),
        Text("Privacy"),
        Text("First Seen"),
        Text("Last Seen"),
        Text("Clock"),
        Integer("Sightings"),
        Integer("Logs"),
        Integer("Max RSSI"),
        Text("Max RSSI Seen"),
        Decimal("Max RSSI Latitude", kDegreeDecimals),
        Decimal("Max RSSI Longitude", kDegreeDecimals),
        Decimal("Latitude", kDegreeDecimals),
        Decimal("Longitude", kDegreeDecimals),
        Decimal("Uncertainty", 1),
        Integer("Estimate Sightings"),
    };
    for (size_t i = 0; i < c.size(); ++i) {
      c[i].field = static_cast<int>(i);
      c[i].source = static_cast<int>(i);
    }
    return c;
  }();
  return columns;
}

void ApRow::Add(std::string_view text) {
  Cell c;
  c.begin = static_cast<uint32_t>(text_.size());
  text_.append(text);
  c.end = static_cast<uint32_t>(text_.size());
  text_.push_back(',');
  cells_.push_back(c);
}

void ApRow::AddInteger(int64_t value) {
  Add(std::to_string(value));
  Cell& c = cells_.back();
  c.number = Cell::Number::kInteger;
  c.integer = value;
  c.real = static_cast<double>(value);
}

void ApRow::AddDecimal(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  Add(text);
  // The number the text states, as every writer of a decimal cell expects.
  SetDecimalNumber(cells_.back(), text);
}

Row ApRow::Build(const AccessPoint& ap) {
  text_.clear();
  cells_.clear();
  auto absent = [&] { Add(""); };
  Add(FormatBssid(ap.bssid));
  Add(Joined(ap.names));
  if (ap.channels.empty()) {
    absent();
  } else {
    AddInteger(ap.channels.front());
  }
  std::string channels;
  for (int ch : ap.channels)
    channels.append(channels.empty() ? "" : "; ").append(std::to_string(ch));
  Add(channels);
  Add(ap.seenOpen && ap.seenEncrypted ? "Open; Encrypted"
      : ap.seenEncrypted              ? "Encrypted"
      : ap.seenOpen                   ? "Open"
                                      : "");
  Add(FormatTime(ap.first));
  Add(FormatTime(ap.last));
  Add(!ap.first.Valid() ? "" : ap.first.source == ObservedTime::Source::kGps ? "GPS" : "Receiver");
  AddInteger(ap.sightings);
  AddInteger(ap.logs);
  if (ap.hasRssi) {
    AddInteger(ap.maxRssi);
    Add(FormatTime(ap.maxTime));
  } else {
    absent();
    absent();
  }
  if (ap.hasRssi && ap.maxWhere.valid) {
    AddDecimal(ap.maxWhere.latitude, kDegreeDecimals);
    AddDecimal(ap.maxWhere.longitude, kDegreeDecimals);
  } else {
    absent();
    absent();
  }
  if (ap.estimated) {
    AddDecimal(ap.latitude, kDegreeDecimals);
    AddDecimal(ap.longitude, kDegreeDecimals);
    AddDecimal(ap.uncertainty, 1);
  } else {
    absent();
    absent();
    absent();
  }
  AddInteger(ap.estimateSightings);
  return Row(text_, cells_);
}

Position ApRow::Where(const AccessPoint& ap) {
  Position p;
  if (!ap.estimated) return p;
  p.valid = true;
  p.latitude = ap.latitude;
  p.longitude = ap.longitude;
  return p;
}

}  // namespace orvane::survey
