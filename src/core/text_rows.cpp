/*
 * Joins the text of each row's fields into one delimited line and hands it to an output file,
 * which also handles commit, abort and errors. Open comes first, because it sets the delimiter and
 * line ending that Write uses.
 */
#include "core/output_file.h"
#include "core/rows.h"

namespace orvane {

namespace {

class TextSink : public RowSink {
 public:
  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override {
    options_ = options;
    eol_ = options.crlf ? "\r\n" : "\n";
    out_.WatchStop(options.stop);
    const bool created = target == "-" ? out_.UseStandardOutput() : out_.Create(target);
    if (!created) return false;
    if (!options.titles) return true;
    std::string line;
    for (const Column& c : columns) {
      line += c.title;
      line.push_back(options.delimiter);
    }
    // Drops the delimiter after the last title, so A and B with ';' give "A;B"; the check matters
    // because pop_back on an empty string is undefined.
    if (!line.empty()) line.pop_back();
    line += eol_;
    return out_.Write(line.data(), line.size());
  }

  bool Write(const Row& row, const Position&) override {
    // One buffer serves all rows, so its storage can be reused.
    line_.clear();
    for (size_t i = 0; i < row.size(); ++i) {
      line_.append(row.Text(i));
      line_.push_back(options_.delimiter);
    }
    if (!line_.empty()) line_.pop_back();
    line_ += eol_;
    return out_.Write(line_.data(), line_.size());
  }

  // Write takes only row.Text.
  bool WantsNumbers() const override { return false; }
  bool TakesReaderLines() const override { return true; }
  bool Commit() override { return out_.Commit(); }
  void Abort() override { out_.Abort(); }
  const std::string& Error() const override { return out_.Error(); }

 private:
  OutputFile out_;
  SinkOptions options_;
  std::string eol_;
  std::string line_;
};

}  // namespace

std::unique_ptr<RowSink> MakeTextSink() {
  return std::make_unique<TextSink>();
}

}  // namespace orvane
