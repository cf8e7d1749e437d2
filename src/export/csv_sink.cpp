// CSV as RFC 4180 describes it: UTF-8, commas, a field quoted only when it must be.
//
// No byte-order mark: the programs that read CSV as data (scripts, databases, GIS tools) take
// one for part of the first title, and the users a mark would help, those opening the file in a
// spreadsheet, are better served by the workbook format, which keeps text such as a hardware
// address from being read as a number.
#include <string>
#include <vector>

#include "core/file.h"
#include "export/sinks.h"

namespace orvane {

namespace {

class CsvSink final : public RowSink {
 public:
  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override {
    error_.clear();
    columns_ = columns.size();
    padding_.clear();
    for (const Column& c : columns) padding_.push_back(c.padding);
    eol_ = options.crlf ? "\r\n" : "\n";
    out_.WatchStop(options.stop);
    if (!(target == "-" ? out_.UseStandardOutput() : out_.Create(target))) return Failed();
    open_ = true;
    if (!options.titles) return true;
    const std::vector<std::string> names = UniqueColumnNames(columns, 0, false);
    std::vector<std::string_view> views(names.begin(), names.end());
    return PutLine(views, false);
  }

  bool Write(const Row& row, const Position&) override {
    if (!open_) return false;
    if (row.size() != columns_) {
      error_ = "a line has " + std::to_string(row.size()) + " values for " +
               std::to_string(columns_) + " columns";
      return false;
    }
    values_.resize(row.size());
    for (size_t i = 0; i < row.size(); ++i) values_[i] = row.Text(i);
    return PutLine(values_, true);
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

 private:
  bool Failed() {
    if (error_.empty()) error_ = out_.Error();
    return false;
  }

  // Control characters go out as they are: CSV holds any character inside quotes.
  bool PutLine(std::span<const std::string_view> values, bool padded) {
    line_.clear();
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line_.push_back(',');
      field_.clear();
      AppendUtf8(field_, padded ? TrimPadding(values[i], padding_[i]) : values[i]);
      if (field_.find_first_of(",\"\r\n") == std::string::npos) {
        // A line of one empty field would be an empty line, which readers skip as no record.
        if (field_.empty() && values.size() == 1) line_ += "\"\"";
        line_ += field_;
        continue;
      }
      line_.push_back('"');
      for (char c : field_) {
        if (c == '"') line_.push_back('"');
        line_.push_back(c);
      }
      line_.push_back('"');
    }
    line_ += eol_;
    return out_.Write(line_.data(), line_.size()) || Failed();
  }

  OutputFile out_;
  size_t columns_ = 0;
  std::vector<Padding> padding_;  // per column
  bool open_ = false;
  const char* eol_ = "\r\n";
  std::vector<std::string_view> values_;  // reused for every line
  std::string line_;                      // reused for every line
  std::string field_;                     // reused for every value
  std::string error_;
};

}  // namespace

std::unique_ptr<RowSink> MakeCsvSink() {
  return std::make_unique<CsvSink>();
}

}  // namespace orvane
