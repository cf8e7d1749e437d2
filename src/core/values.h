// The values a reader writes for a line, by kind, and the two writers that take them.
//
// A reader states each value once, through a call that says what it is (an integer, a decimal,
// a text, an address...). `TextValues` turns the calls into the delimited text output, byte for
// byte what the text format has always been, and is what the text path inlines. `CellValues`
// keeps each value as a cell: its text exactly as the text output writes it and, for a number,
// the number itself, so the structured writers never split a line or read a number back out
// of a text.
//
// Both writers take the same selection: a field that is not checked is skipped by the writer,
// so a reader writes every field of a type and never asks which are wanted (it may ask, through
// Wants, to spare the work of a costly value).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "core/selection.h"

namespace orvane {

// One value of a line.
struct Cell {
  enum class Number : uint8_t { kNone, kInteger, kReal };
  uint32_t begin = 0;  // the text, as offsets into the line's text
  uint32_t end = 0;
  Number number = Number::kNone;
  // A cell of a type the reader left out of the line: empty, with no text in the line.
  bool absent = false;
  int64_t integer = 0;  // for kInteger
  double real = 0.0;    // for kReal and kInteger alike

  bool Empty() const { return begin == end; }
};

// The number a decimal text states, for the cell of a value just formatted: an optional run of
// spaces (a width the format pads to), an optional '-', digits, an optional point and digits.
// Exact: the nearest double to the decimal, as reading the text with a correct reader gives.
// Anything else (a scientific form, "nan") goes through such a reader; a text that is no
// number leaves the cell without one.
void SetDecimalNumber(Cell& cell, std::string_view text);

// The line's cells and their texts: what the structured writers receive, in column order.
class Row {
 public:
  Row(std::string_view text, std::span<const Cell> cells) : text_(text), cells_(cells) {}
  size_t size() const { return cells_.size(); }
  // The text from cell `first` to cell `last`, with whatever the line's text holds between.
  std::string_view Span(size_t first, size_t last) const {
    return text_.substr(cells_[first].begin, cells_[last].end - cells_[first].begin);
  }
  const Cell& operator[](size_t i) const { return cells_[i]; }
  // The value's text as the text output writes it (padding included).
  std::string_view Text(size_t i) const {
    const Cell& c = cells_[i];
    return text_.substr(c.begin, c.end - c.begin);
  }

 private:
  std::string_view text_;
  std::span<const Cell> cells_;
};

// What the two writers share: the selection, the field checks of the type being written, and
// the calls that are another call of the writer's own with a given text form.
template <class Writer>
class ValuesBase {
 public:
  explicit ValuesBase(const Selection& selection) : selection_(&selection) {}

  void Integer(int field, int64_t value) {
    Self().Integer(field, value, [value](std::string& s) { AppendSigned(s, value); });
  }
  void Unsigned(int field, uint64_t value) {
    Self().Integer(field, static_cast<int64_t>(value),
                   [value](std::string& s) { AppendUnsigned(s, value); });
  }
  void Mac(int field, std::string_view text) { Self().Text(field, text); }
  template <class Format>
  void Date(int field, Format&& format) {
    Self().TextBy(field, format);
  }
  template <class Format>
  void Time(int field, Format&& format) {
    Self().TextBy(field, format);
  }
  void Flag(int field, bool on, std::string_view yes, std::string_view no) {
    Self().Text(field, on ? yes : no);
  }
  const Selection& Choice() const { return *selection_; }
  bool Selected(int type) const { return selection_->IsSelected(type); }
  bool Wants(int field) const { return (*checked_)[static_cast<size_t>(field)]; }

 protected:
  Writer& Self() { return static_cast<Writer&>(*this); }
  void UseType(int type) { checked_ = &selection_->types[static_cast<size_t>(type)].checked; }

  const Selection* selection_;
  const std::array<bool, kMaxFields>* checked_ = &selection_->types[0].checked;
};

// The text output: each value followed by the delimiter, the last of a line replaced by its
// line feed. Writes into a line the caller owns (the reader's), appending.
class TextValues final : public ValuesBase<TextValues> {
 public:
  TextValues(std::string& line, char delimiter, const Selection& selection)
      : ValuesBase(selection), line_(line), delimiter_(delimiter) {}
  using ValuesBase::Integer;

  static constexpr bool kCells = false;

  // --- The walk over a line's types. ---
  void BeginLine() { start_ = line_.size(); }
  void BeginType(int type) { UseType(type); }
  void EndType() {}
  // Drops the last delimiter (a line without values keeps nothing to drop) and ends the line.
  void EndLine() {
    if (line_.size() > start_) line_.pop_back();
    line_.push_back('\n');
  }

  // --- Values by kind. Each writes nothing when its field is not checked. ---
  // In the text output a number is its text: both go out as TextBy does.
  template <class Format>
  void Integer(int field, int64_t, Format&& format) {
    TextBy(field, format);
  }
  // A decimal written by `format`, which appends its text.
  template <class Format>
  void Decimal(int field, Format&& format) {
    TextBy(field, format);
  }
  void Text(int field, std::string_view text) {
    if (!Wants(field)) return;
    line_.append(text);
    line_.push_back(delimiter_);
  }
  // A text written by `format` in place (padded names, addresses built digit by digit).
  template <class Format>
  void TextBy(int field, Format&& format) {
    if (!Wants(field)) return;
    format(line_);
    line_.push_back(delimiter_);
  }
  // `count` numbers, each written by put(p, i) at p with room for kMaxText characters and
  // returning the end. The room for every value and its delimiter is made once: series of
  // hundreds of values go out on every line. A series that fits the scratch is written on the
  // stack and appended, since growing the line first would fill the room with zeros only to
  // overwrite them.
  template <size_t kMaxText, class Put>
  void Series(int field, int count, Put&& put) {
    if (!Wants(field)) return;
    const size_t room = static_cast<size_t>(count) * (kMaxText + 1);
    const auto write = [&](char* p) {
      for (int i = 0; i < count; ++i) {
        p = put(p, i);
        *p++ = delimiter_;
      }
      return p;
    };
    if (room <= kSeriesScratch) {
      char scratch[kSeriesScratch];
      line_.append(scratch, static_cast<size_t>(write(scratch) - scratch));
    } else {
      const size_t start = line_.size();
      line_.resize(start + room);
      line_.resize(static_cast<size_t>(write(line_.data() + start) - line_.data()));
    }
  }

  // --- For a reader that caches the texts of a type (GPS): written as they stand. ---
  std::string& Line() { return line_; }
  char Delimiter() const { return delimiter_; }

 private:
  static constexpr size_t kSeriesScratch = 4096;
  std::string& line_;
  char delimiter_;
  size_t start_ = 0;
};

// Receives the lines of a CellValues writer as they end: the cells in the order the reader
// wrote them (types in output order, fields in table order).
class LineTarget {
 public:
  virtual ~LineTarget() = default;
  // Returns false to stop the reader's lines (the writer failed).
  virtual bool Line(std::string_view text, std::span<const Cell> cells) = 0;
};

// Cells for the structured outputs. A type the reader leaves out of a line (a search without a
// result) gives its columns empty cells, so columns never shift. The texts follow each other in
// the line's text with a comma after each: a writer of delimited text can copy a run of
// neighbouring cells at once.
class CellValues final : public ValuesBase<CellValues> {
 public:
  // `perType[t]`: how many cells type t gives with this selection (checked fields, a series
  // once per element).
  // Without `numbers`, decimals keep their texts only: a writer of texts (CSV) has no use for
  // the numbers and should not pay for them.
  CellValues(const Selection& selection, std::span<const int> perType, LineTarget& target,
             bool numbers = true)
      : ValuesBase(selection), perType_(perType), target_(target), numbers_(numbers) {
    text_.reserve(16 * 1024);
  }

  static constexpr bool kCells = true;
  static constexpr char kSeparator = ',';
  using ValuesBase::Integer;

  void BeginLine() {
    text_.clear();
    cells_.clear();
  }
  void BeginType(int type) {
    UseType(type);
    typeStart_ = cells_.size();
    typeCells_ = static_cast<size_t>(perType_[static_cast<size_t>(type)]);
  }
  void EndType() { cells_.resize(typeStart_ + typeCells_, Cell{.absent = true}); }
  void EndLine() {
    if (ok_) ok_ = target_.Line(text_, cells_);
  }
  // False once the target refused a line.
  bool Ok() const { return ok_; }

  template <class Format>
  void Integer(int field, int64_t value, Format&& format) {
    if (!Wants(field)) return;
    Cell& c = Open();
    format(text_);
    c.end = Size();
    text_.push_back(kSeparator);
    c.number = Cell::Number::kInteger;
    c.integer = value;
    c.real = static_cast<double>(value);
  }
  template <class Format>
  void Decimal(int field, Format&& format) {
    if (!Wants(field)) return;
    Cell& c = Open();
    format(text_);
    c.end = Size();
    if (numbers_) SetDecimalNumber(c, std::string_view(text_).substr(c.begin));
    text_.push_back(kSeparator);
  }
  void Text(int field, std::string_view text) {
    if (!Wants(field)) return;
    Cell& c = Open();
    text_.append(text);
    c.end = Size();
    text_.push_back(kSeparator);
  }
  template <class Format>
  void TextBy(int field, Format&& format) {
    if (!Wants(field)) return;
    Cell& c = Open();
    format(text_);
    c.end = Size();
    text_.push_back(kSeparator);
  }
  // Written in place with room for every value made once, as the text output writes them.
  template <size_t kMaxText, class Put>
  void Series(int field, int count, Put&& put) {
    if (!Wants(field) || count <= 0) return;
    const size_t start = text_.size();
    const size_t first = cells_.size();
    text_.resize(start + static_cast<size_t>(count) * (kMaxText + 1));
    cells_.resize(first + static_cast<size_t>(count));
    char* const base = text_.data();
    char* p = base + start;
    for (int i = 0; i < count; ++i) {
      Cell& c = cells_[first + static_cast<size_t>(i)];
      char* const end = put(p, i);
      c.begin = static_cast<uint32_t>(p - base);
      c.end = static_cast<uint32_t>(end - base);
      if (numbers_) SetDecimalNumber(c, std::string_view(p, static_cast<size_t>(end - p)));
      p = end;
      *p++ = kSeparator;
    }
    text_.resize(static_cast<size_t>(p - base));
  }

  // For a reader that caches a type's cells (GPS): the cells of the current type from `first`.
  std::string& Text() { return text_; }
  std::vector<Cell>& Cells() { return cells_; }
  size_t TypeStart() const { return typeStart_; }

 private:
  Cell& Open() {
    Cell& c = cells_.emplace_back();
    c.begin = Size();
    return c;
  }
  uint32_t Size() const { return static_cast<uint32_t>(text_.size()); }

  std::span<const int> perType_;
  LineTarget& target_;
  std::string text_;
  std::vector<Cell> cells_;
  size_t typeStart_ = 0;
  size_t typeCells_ = 0;
  bool numbers_;
  bool ok_ = true;
};

}  // namespace orvane
