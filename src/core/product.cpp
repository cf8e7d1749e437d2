/*
 * Fills a reader's type table and turns a selection into text. FillTypes copies names and counts
 * into `data` and keeps a view of the reader's table for kinds, roles and repeats, so it must run
 * before the lookups can find anything. Titles and data lines are both built in the shared `line`
 * buffer, in the order of the selection's walk.
 */
#include "core/product.h"

#include <algorithm>
#include <cstring>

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

// The returned reference is to `line`, which the next TitlesFor or LinesFor overwrites; copy the
// text to keep it longer.
const std::string& Product::TitlesFor(const Selection& selection) {
  line.clear();
  TextValues out(line, delimiter, selection);
  WriteTitles(out);
  return line;
}

const std::string& Product::LinesFor(const Selection& selection) {
  line.clear();
  TextValues out(line, delimiter, selection);
  WriteLines(out);
  return line;
}

void Product::WriteTitles(TextValues& out) {
  const Selection& s = out.Choice();
  out.BeginLine();
  for (int32_t i = 0; i < s.walkCount; ++i) {
    const int type = s.walk[static_cast<size_t>(i)];
    out.BeginType(type);
    for (int f = 0; f < FieldCount(type); ++f) {
      if (!out.Wants(f)) continue;
      // A field with a repeat of 3 gets its title three times, so the titles stay above the values
      // of a series.
      const int repeat = FieldRepeat(type, f);
      for (int r = 0; r < repeat; ++r) out.Text(f, FieldName(type, f));
    }
    out.EndType();
  }
  out.EndLine();
}

void Product::FillTypes(std::span<const TypeSpec> types) {
  types_ = types.first(std::min(types.size(), kMaxTypeCount));
  data = _Data{};
  int t = 0;
  for (const TypeSpec& declared : types_) {
    _Type& type = Type(t++);
    type.name = declared.name;
    const size_t count = std::min(declared.fields.size(), kMaxFieldCount);
    for (size_t f = 0; f < count; ++f) type.fields[f].name = declared.fields[f].name;
    type.fieldCount = static_cast<int32_t>(count);
  }
  data.typeCount = t;
  // Filling the table also resets the delimiter, so UseDelimiter has to come after it.
  delimiter = ',';
}

FieldSpec Product::FieldInfo(int type, int field) const {
  // The type is checked before FieldCount, which indexes the table with it unchecked.
  if (type < 0 || type >= data.typeCount || field < 0 || field >= FieldCount(type)) return {};
  return types_[static_cast<size_t>(type)].fields[static_cast<size_t>(field)];
}

int Product::FieldWithRole(int type, Role role) const {
  for (int f = 0; f < FieldCount(type); ++f)
    if (FieldInfo(type, f).role == role) return f;
  return -1;
}

int Product::FieldRepeat(int type, int field) const {
  // Only what the type table holds: a field the table left out has no titles to repeat.
  if (type < 0 || type >= data.typeCount || field < 0 || field >= FieldCount(type)) return 1;
  return types_[static_cast<size_t>(type)].fields[static_cast<size_t>(field)].repeat;
}

// Replaces the earlier set: {0, 2} leaves the mask at binary 101, and numbers out of range are
// dropped.
void Product::SetLineTypes(std::initializer_list<int> types) {
  lineTypes_ = 0;
  for (int t : types)
    if (t >= 0 && t < kMaxTypes) lineTypes_ |= uint32_t{1} << t;
}

std::string Product::NoLineReason(const Selection& selection) const {
  std::string lineTypes;
  for (int t = 0; t < TypeCount(); ++t) {
    if (!(lineTypes_ >> t & 1u)) continue;
    // One selected type that gives lines is enough, so the names gathered so far are discarded.
    if (selection.IsSelected(t)) return {};
    lineTypes += (lineTypes.empty() ? "" : ", ") + TypeName(t);
  }
  if (lineTypes.empty()) return {};
  return "the selected data types write no line of their own in this log; lines come with " +
         lineTypes + ": select one of them too";
}

Selection WholeTable(const Product& product) {
  Selection s = Selection::Nothing(product.TypeCount());
  for (int t = 0; t < product.TypeCount(); ++t) {
    s.Select(t, t);
    s.CheckFields(t, product.FieldCount(t));
  }
  return s;
}

}  // namespace orvane
