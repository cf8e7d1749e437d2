#include "export/ogr_layer.h"

#include <cpl_conv.h>
#include <cpl_error.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "base/geodesy.h"
#include "export/gdal_errors.h"

namespace orvane::ogr {

namespace {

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

bool NeedsEscape(std::string_view text, Characters characters) {
  if (characters == Characters::kXml && !text.empty() && text[0] == ' ') return true;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0 || (characters == Characters::kXml && (c < 0x20 || c == 0xEF))) return true;
  }
  return false;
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
}  // namespace

ThreadOption::ThreadOption(const char* key, const char* value) : key_(key) {
  if (const char* old = CPLGetThreadLocalConfigOption(key, nullptr)) {
    had_ = true;
    old_ = old;
  }
  CPLSetThreadLocalConfigOption(key, value);
}

ThreadOption::~ThreadOption() {
  CPLSetThreadLocalConfigOption(key_, had_ ? old_.c_str() : nullptr);
}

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

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The value without the spaces a number may be aligned with.
std::string_view TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string LastGdalMessage() {
  std::string reason = CPLGetLastErrorMsg();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

std::string OneLine(std::string_view text) {
  std::string flat;
  for (char c : text) {
    if (c == '\n' || c == '\t') c = ' ';
    if (c != ' ' || (!flat.empty() && flat.back() != ' ')) flat += c;
  }
  return flat;
}

void LayerSink::StartRun(std::span<const Column> columns, const SinkOptions& options) {
  lines_ = 0;
  leftOut_ = 0;
  stop_ = options.stop;
  planMetres_ = options.planMetres;
  flat_ = options.flat;
  points_ = 0;
  marks_ = false;
  padding_.clear();
  for (const Column& c : columns) padding_.push_back(c.padding);
}

bool LayerSink::Fail(const std::string& what, bool withGdalReason) {
  std::string message = what;
  if (withGdalReason) {
    if (const std::string reason = Reason(); !reason.empty()) message += ": " + reason;
  }
  error_ = WithoutPasswords(message);
  return false;
}

bool LayerSink::FailRow(const std::string& what, bool withGdalReason) {
  // The line's number among all lines: a format of points only leaves some out.
  return Fail("line " + std::to_string(lines_ + leftOut_ + 1) + ": " + what, withGdalReason);
}

bool LayerSink::BeginTransaction() {
  if (dataset_->StartTransaction() != OGRERR_NONE) {
    Fail("cannot start a transaction");
    Abort();
    return false;
  }
  inTransaction_ = true;
  return true;
}

char** OptionList(std::span<const GdalOption> options) {
  char** list = nullptr;
  for (const GdalOption& o : options) list = CSLSetNameValue(list, o.key, o.value);
  return list;
}

bool LayerSink::CreateLayer(const char* name) {
  const OGRwkbGeometryType type =
      driver_.altitude == Altitude::kAlways && !flat_ ? wkbPoint25D : wkbPoint;
  char** options = OptionList(driver_.layerOptions);
  if (planMetres_)
    for (const GdalOption& o : driver_.planLayerOptions)
      options = CSLSetNameValue(options, o.key, o.value);
  layer_ = dataset_->CreateLayer(name, driver_.spatialReference ? &srs_ : nullptr, type, options);
  CSLDestroy(options);
  if (!layer_) {
    Fail(std::string("cannot create the layer ") + name);
    Abort();
    return false;
  }
  return true;
}

int LayerSink::AddField(const std::string& name, OGRFieldType type, int width, int precision,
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

bool LayerSink::AddFields(std::span<const Column> all, size_t own,
                          std::span<const std::string> names, bool appending,
                          std::vector<int>& ownFields) {
  fields_.clear();
  cells_.clear();
  ownFields.clear();
  numbersAsTextFields_.clear();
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
    const int before = layer_->GetLayerDefn()->GetFieldCount();
    const bool asText = numbersAsText_ && !appending && i >= own && type != OFTString;
    const int index = AddField(names[i], asText ? OFTString : type, width, precision, appending);
    // A column that took one of the driver's own fields (KML's Name) is the driver's text.
    const bool madeAsText = asText && layer_->GetLayerDefn()->GetFieldCount() > before;
    if (index < 0) {
      Fail("cannot add the column " + names[i]);
      Abort();
      return false;
    }
    if (appending && i >= own && !FitColumn(index, type)) {
      Abort();
      return false;
    }
    if (i < own) {  // the writer's own columns are set apart from the values
      ownFields.push_back(index);
      continue;
    }
    Cell cell;
    if (!DescribeCell(index, cell, madeAsText ? std::optional(type) : std::nullopt)) {
      Abort();
      return false;
    }
    if (madeAsText) numbersAsTextFields_.emplace_back(names[i], type);
    cells_.push_back(std::move(cell));
    fields_.push_back(index);
  }
  return true;
}

bool LayerSink::DescribeCell(int index, Cell& cell, std::optional<OGRFieldType> declared) {
  const OGRFieldDefn* defn = layer_->GetLayerDefn()->GetFieldDefn(index);
  const bool database = info_.database;
  cell.name = defn->GetNameRef();
  cell.asText = declared.has_value();
  // A table that may exist already has its owner's widths; a file's layer is made anew.
  const int width = info_.appends ? defn->GetWidth() : 0;
  const OGRFieldType type = declared.value_or(defn->GetType());
  const OGRFieldSubType subType = declared ? OFSTNone : defn->GetSubType();
  switch (type) {
    case OFTInteger:
      if (subType == OFSTBoolean) break;
      cell.kind = Cell::Kind::kInteger;
      if (subType == OFSTInt16) {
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
      cell.float32 = subType == OFSTFloat32;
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
             layer_->GetName() + " holds " + OGRFieldDefn::GetFieldTypeName(type) +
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

bool LayerSink::Misfit(size_t column, std::string_view value) {
  const Cell& cell = cells_[column];
  const bool database = info_.database;
  return FailRow(Shown(value) + " does not fit the column " + cell.name + " (" + cell.type +
                     ") of " + (database ? "the table " : "the layer ") + layer_->GetName(),
                 false);
}

bool LayerSink::SetValue(size_t i, std::string_view text, const orvane::Cell& given) {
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
      else if (!whole || number < cell.min || number > cell.max)
        return Misfit(i, value);
      else if (cell.asText)
        SetNumberText(field, number);
      else
        feature_->SetField(field, static_cast<GIntBig>(number));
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
      if (cell.asText)
        SetNumberText(field, number);
      else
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
        marks_ = true;
      feature_->SetField(field, out);
      break;
    }
  }
  return true;
}

// GDAL's own text of an integer ("%d") and of a double ("%.15g", which std::to_chars writes alike
// at a fraction of printf's cost).
void LayerSink::SetNumberText(int field, int64_t number) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, number);
  *end = '\0';
  feature_->SetField(field, text);
}

void LayerSink::SetNumberText(int field, double number) {
  char text[64];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text - 1, number, std::chars_format::general, 15);
  *end = '\0';
  feature_->SetField(field, text);
}

bool LayerSink::PutValues(const Row& row) {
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
  for (size_t i = 0; i < row.size(); ++i)
    if (!SetValue(i, row.Text(i), row[i])) return false;
  // The line's number among all lines, those left out included.
  if (lineField_ >= 0) feature_->SetField(lineField_, static_cast<GIntBig>(lines_ + leftOut_ + 1));
  return true;
}

bool LayerSink::PutFeature(const Position& where) {
  if (where.valid) {
    point_->setX(planMetres_ ? PlanMetres::ToMetres(where.longitude) : where.longitude);
    point_->setY(planMetres_ ? PlanMetres::ToMetres(where.latitude) : where.latitude);
    switch (flat_ ? Altitude::kNone : driver_.altitude) {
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
  } else if (info_.points == Points::kOnly) {
    // The format keeps points only (GDAL would drop the feature without a word): the line is
    // left out and counted, and the run says how many.
    ++leftOut_;
    return true;
  }

  feature_->SetFID(OGRNullFID);
  // The first feature makes the table: the options it needs are set for that call only, as
  // setting one costs more than writing a line of most formats.
  const OGRErr result = lines_ == 0 ? CreateFirstFeature() : layer_->CreateFeature(feature_);
  if (OGRGeometry* geometry = feature_->StealGeometry())
    point_.reset(static_cast<OGRPoint*>(geometry));
  if (!point_) point_ = std::make_unique<OGRPoint>();
  if (result != OGRERR_NONE) return FailRow("cannot write it");
  ++lines_;
  return true;
}

bool LayerSink::CloseDataset() {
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
  return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
}

}  // namespace orvane::ogr
