// CSV as RFC 4180 describes it: UTF-8, commas, a field quoted only when it must be.
//
// No byte-order mark: the programs that read CSV as data (scripts, databases, GIS tools) take
// one for part of the first title, and the users a mark would help, those opening the file in a
// spreadsheet, are better served by the workbook format, which keeps text such as a hardware
// address from being read as a number.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "export/sinks.h"

namespace orvane {

namespace {

// For each byte: 1 when a field holding it needs quotes, 2 when it is not ASCII (and the field
// must go through the UTF-8 conversion).
constexpr auto kCharacterClass = [] {
  std::array<uint8_t, 256> classes{};
  for (size_t c = 0x80; c < 256; ++c) classes[c] = 2;
  for (char c : {',', '"', '\r', '\n'}) classes[static_cast<uint8_t>(c)] = 1;
  return classes;
}();

class CsvSink final : public RowSink {
 public:
  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override {
    error_.clear();
    columns_ = columns.size();
    padding_.clear();
    numericEnd_.assign(columns.size(), kNotNumeric);
    for (const Column& c : columns) padding_.push_back(c.padding);
    MarkNumberRuns(columns);
    eol_ = options.crlf ? "\r\n" : "\n";
    out_.WatchStop(options.stop);
    if (!(target == "-" ? out_.UseStandardOutput() : out_.Create(target))) return Failed();
    open_ = true;
    if (!options.titles) return true;
    const std::vector<std::string> names = UniqueColumnNames(columns, 0, false);
    std::vector<std::string_view> views(names.begin(), names.end());
    return PutLine(views);
  }

  bool Write(const Row& row, const Position&) override {
    if (!open_) return false;
    if (row.size() != columns_) {
      error_ = "a line has " + std::to_string(row.size()) + " values for " +
               std::to_string(columns_) + " columns";
      return false;
    }
    // A number's text is ASCII digits, sign and point, with nothing to convert or quote; the
    // reader's cells keep a comma after each text, so a run of neighbouring numbers (a spectrum's
    // hundreds of levels) is copied at once, commas included.
    line_.clear();
    const size_t n = row.size();
    for (size_t i = 0; i < n;) {
      if (i > 0) line_.push_back(',');
      if (numericEnd_[i] != kNotNumeric) {
        const size_t j = CopiedNumbers(row, i);
        line_.append(row.Span(i, j));
        i = j + 1;
        continue;
      }
      PutValue(TrimPadding(row.Text(i), padding_[i]), n);
      ++i;
    }
    line_ += eol_;
    return out_.Write(line_.data(), line_.size()) || Failed();
  }

  bool Commit() override {
    if (!open_) return false;
    open_ = false;
    return out_.Commit() || Failed();
  }

  void Abort() override {
    open_ = false;
    out_.Abort();
  }

  const std::string& Error() const override { return error_; }
  bool WantsNumbers() const override { return false; }

 private:
  bool Failed() {
    if (error_.empty()) error_ = out_.Error();
    return false;
  }

  // The titles line.
  bool PutLine(std::span<const std::string_view> values) {
    line_.clear();
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line_.push_back(',');
      PutValue(values[i], values.size());
    }
    line_ += eol_;
    return out_.Write(line_.data(), line_.size()) || Failed();
  }

  void PutValue(std::string_view value, size_t count) {
    AppendCsvValue(line_, value, count == 1, field_);
  }

  // Each column of a run of neighbouring number columns learns the run's last column, so a line
  // looks at its cells' places only, never again at the columns' kinds. A line of one column
  // has no run: its one value may be empty, which CSV must quote.
  void MarkNumberRuns(std::span<const Column> columns) {
    const auto number = [&](size_t i) {
      return columns[i].kind == FieldKind::kInteger || columns[i].kind == FieldKind::kDecimal;
    };
    if (columns.size() < 2) return;
    for (size_t i = columns.size(); i-- > 0;)
      if (number(i))
        numericEnd_[i] = i + 1 < columns.size() && number(i + 1) ? numericEnd_[i + 1] : i;
  }

  // The last column, from `first` on within its run, whose text follows the previous one's
  // after exactly one comma in the reader's line: from `first` to it the line's text is the
  // CSV's as it stands. A left-out type's cells have no text and end the copy.
  size_t CopiedNumbers(const Row& row, size_t first) const {
    const size_t last = numericEnd_[first];
    if (row[first].absent) return first;
    size_t j = first;
    while (j < last) {
      const Cell& next = row[j + 1];
      if (next.absent || next.begin != row[j].end + 1) break;
      ++j;
    }
    return j;
  }

  OutputFile out_;
  size_t columns_ = 0;
  std::vector<Padding> padding_;  // per column
  bool open_ = false;
  const char* eol_ = "\r\n";
  // Per column: the last column of the run of number columns it belongs to, or kNotNumeric.
  static constexpr size_t kNotNumeric = SIZE_MAX;
  std::vector<size_t> numericEnd_;
  std::string line_;   // reused for every line
  std::string field_;  // reused for every value
  std::string error_;
};

}  // namespace

void AppendCsvValue(std::string& line, std::string_view value, bool alone, std::string& scratch) {
  // Control characters go out as they are: CSV holds any character inside quotes. Most values
  // are ASCII without a character that needs quotes (addresses, flags, names): they go out as
  // they are, after one pass over their bytes.
  uint8_t seen = 0;
  for (char c : value) seen |= kCharacterClass[static_cast<uint8_t>(c)];
  // A line of one empty field would be an empty line, which readers skip as no record.
  if (value.empty() && alone) {
    line += "\"\"";
    return;
  }
  if (seen == 0) {
    line.append(value);
    return;
  }
  scratch.clear();
  AppendUtf8(scratch, value);
  if (scratch.find_first_of(",\"\r\n") == std::string::npos) {
    line += scratch;
    return;
  }
  line.push_back('"');
  for (char c : scratch) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

std::unique_ptr<RowSink> MakeCsvSink() {
  return std::make_unique<CsvSink>();
}

}  // namespace orvane
