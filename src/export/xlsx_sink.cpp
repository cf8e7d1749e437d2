// The Excel workbook: typed cells, a frozen titles row with filters, and as many sheets as the
// rows need.
//
// The library runs in its constant-memory mode: each row goes to a temporary file as soon as
// the next one starts, so a log of any length converts in the same memory. The workbook is
// built in a staging folder beside the target and only takes the target's name once complete.
#include "export/xlsx_sink.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/staging.h"
#include "export/sinks.h"

namespace orvane {

namespace {

constexpr uint32_t kExcelRows = LXW_ROW_MAX;
constexpr size_t kExcelColumns = LXW_COL_MAX;
constexpr size_t kCellChars = 32767;  // the most characters a cell holds
constexpr size_t kMaxSheets = 65535;  // the library counts its sheets in 16 bits
// A sheet's XML past this size needs the zip format's 64-bit extension; smaller workbooks keep
// the plain format every reader knows.
constexpr uint64_t kPlainZipLimit = 0xF0000000u;
// The creation time every workbook states, 2000-01-01 00:00:00 UTC: a log's first line need not
// hold a date, and the same choices must give the same bytes.
constexpr time_t kCreated = 946684800;
// How often (in rows) a write error of the rows' temporary file is looked for.
constexpr uint32_t kCheckEvery = 4096;

// Follows symbolic links to the name that finally gets the workbook, as the text output does,
// so a link stays a link and the file it names is replaced.
std::string FollowLinks(std::string path) {
  namespace fs = std::filesystem;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) return path;
    path = to.is_absolute() ? to.string() : (fs::path(path).parent_path() / to).string();
  }
  return path;
}

// Characters a column shows without widening, by what its values are.
double ColumnWidth(const Column& column, const std::string& title, bool titles) {
  double width = 10;
  switch (column.kind) {
    case FieldKind::kInteger:
      width = 8;
      break;
    case FieldKind::kDecimal:
      width = 10;
      break;
    case FieldKind::kText:
      width = 24;
      break;
    case FieldKind::kMac:
      width = 18;
      break;
    case FieldKind::kDate:
    case FieldKind::kTime:
      width = 10;
      break;
    case FieldKind::kFlag:
      width = 12;
      break;
  }
  // Room for the title and its filter button, up to a point.
  if (titles) width = std::max(width, std::min(static_cast<double>(title.size()) + 4, 40.0));
  return width;
}

// Cuts UTF-8 text to the characters a cell holds.
void CutToCell(std::string& text) {
  if (text.size() <= kCellChars) return;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++chars > kCellChars) {
      text.resize(i);
      return;
    }
  }
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A workbook cell holds any character through its "_xHHHH_" escape, which Excel decodes in every
// text. The library escapes the control characters itself (all but tab and line feed, carriage
// return included), so only what it leaves alone is escaped here: a text that itself reads
// "_x0041_" (its underscore becomes "_x005F_", or Excel would show "A"), a zero byte, which the
// library's C strings cannot carry, and U+FFFE and U+FFFF, which XML cannot hold.
void EscapeForWorkbook(std::string& text, std::string& scratch) {
  if (text.find_first_of(std::string_view("_\0\xEF", 3)) == std::string::npos) return;
  scratch.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_' && i + 6 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        IsHex(text[i + 2]) && IsHex(text[i + 3]) && IsHex(text[i + 4]) && IsHex(text[i + 5]) &&
        text[i + 6] == '_') {
      scratch += "_x005F";
    } else if (c == '\0') {
      scratch += "_x0000_";
      continue;
    } else if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      scratch += text[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
      i += 2;
      continue;
    }
    scratch.push_back(c);
  }
  text.swap(scratch);
}

bool IsNumeric(FieldKind kind) {
  return kind == FieldKind::kInteger || kind == FieldKind::kDecimal;
}

class XlsxSink final : public RowSink {
 public:
  explicit XlsxSink(uint32_t rowsPerSheet) : rowsPerSheet_(std::min(rowsPerSheet, kExcelRows)) {}
  ~XlsxSink() override { Abort(); }

  bool Open(const std::string& target, std::span<const Column> columns,
            const SinkOptions& options) override {
    Abort();
    error_.clear();
    if (target == "-") return Fail("an Excel workbook cannot be written to standard output");
    if (columns.size() > kExcelColumns)
      return Fail("an Excel sheet holds at most " + std::to_string(kExcelColumns) +
                  " columns; this selection has " + std::to_string(columns.size()));
    if (!CheckTarget(target)) return false;
    if (!staging_.Create(finalPath_)) return Fail(staging_.Error());

    columns_.assign(columns.begin(), columns.end());
    titles_ = options.titles && !columns_.empty();
    names_ = UniqueColumnNames(columns, 255, false);
    // A sheet must have room for a row of data under its titles.
    rowsPerSheet_ = std::max<uint32_t>(rowsPerSheet_, titles_ ? 2 : 1);

    // The library's own temporary files go into the staging folder: on the target's disk,
    // which is where the room is checked, and removed with the folder whatever happens.
    tmpdir_ = staging_.PathFor("");
    tmpdir_.pop_back();
    lxw_workbook_options wbOptions{};
    wbOptions.constant_memory = LXW_TRUE;
    wbOptions.tmpdir = tmpdir_.data();
    wbOptions.use_zip64 = LXW_FALSE;
    workbook_ = workbook_new_opt(StagedPath().c_str(), &wbOptions);
    if (!workbook_) {
      Fail("the workbook could not be created: " + SystemReason());
      Abort();
      return false;
    }
    // The same rows give the same bytes: the creation time the workbook states is a fixed one,
    // not the clock's (the library's own zip entries carry a fixed date already).
    lxw_doc_properties properties{};
    properties.created = kCreated;
    workbook_set_properties(workbook_, &properties);
    bold_ = workbook_add_format(workbook_);
    format_set_bold(bold_);
    cellFormats_.assign(columns_.size(), nullptr);
    std::array<lxw_format*, 256> byDecimals{};
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (!IsNumeric(columns_[i].kind)) continue;
      const uint8_t decimals = columns_[i].kind == FieldKind::kDecimal ? columns_[i].decimals : 0;
      lxw_format*& format = byDecimals[decimals];
      if (!format) {
        format = workbook_add_format(workbook_);
        const std::string pattern = decimals ? "0." + std::string(decimals, '0') : "0";
        format_set_num_format(format, pattern.c_str());
      }
      cellFormats_[i] = format;
    }
    if (!AddSheet()) {
      Abort();
      return false;
    }
    return true;
  }

  bool Write(std::span<const std::string_view> values, const Position&) override {
    if (!workbook_) return false;
    if (values.size() != columns_.size())
      return Fail("a line has " + std::to_string(values.size()) + " values for " +
                  std::to_string(columns_.size()) + " columns");
    if (row_ >= rowsPerSheet_ && !(FinishSheet() && AddSheet())) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      const auto col = static_cast<lxw_col_t>(i);
      const std::string_view value = TrimPadding(values[i], columns_[i].padding);
      lxw_error err = LXW_NO_ERROR;
      double number = 0;
      // NaN or infinity have no cell form; spelled out they stay text.
      if (IsNumeric(columns_[i].kind) && ParseNumber(value, number) && std::isfinite(number)) {
        err = worksheet_write_number(sheet_, row_, col, number, cellFormats_[i]);
      } else if (!value.empty()) {
        // Everything else stays text as written: a hardware address of digits only, a date
        // or a time must not turn into a number or a date of the spreadsheet's own choosing.
        cell_.clear();
        AppendUtf8(cell_, value);
        CutToCell(cell_);
        EscapeForWorkbook(cell_, scratch_);
        err = worksheet_write_string(sheet_, row_, col, cell_.c_str(), nullptr);
      }
      if (err != LXW_NO_ERROR) return Fail(err);
    }
    ++row_;
    if (++rowsSinceCheck_ >= kCheckEvery) {
      rowsSinceCheck_ = 0;
      if (!RowsKept(sheet_)) return false;
    }
    return true;
  }

  bool Commit() override {
    if (!workbook_) return false;
    if (!FinishSheet() || !RoomToAssemble()) {
      Abort();
      return false;
    }
    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr;
    sheets_.clear();
    // Closing writes the file and frees the workbook, whatever its outcome.
    const lxw_error err = workbook_close(workbook);
    if (err != LXW_NO_ERROR) {
      Fail(err);
      staging_.Abort();
      return false;
    }
    if (keepMode_) ::chmod(StagedPath().c_str(), mode_);
    if (!staging_.Commit()) {
      Fail(staging_.Error());
      staging_.Abort();
      return false;
    }
    return true;
  }

  void Abort() override {
    if (workbook_) {
      // Freeing a workbook leaves its sheets' temporary files open, and with them the disk
      // space the rows take; they are closed here first.
      for (lxw_worksheet* sheet : sheets_) {
        if (sheet->optimize_tmpfile) std::fclose(sheet->optimize_tmpfile);
        sheet->optimize_tmpfile = nullptr;
        sheet->file = nullptr;
      }
      lxw_workbook_free(workbook_);
    }
    workbook_ = nullptr;
    sheet_ = nullptr;
    sheets_.clear();
    staging_.Abort();
  }

  const std::string& Error() const override { return error_; }

 private:
  bool Fail(const std::string& reason) {
    if (error_.empty()) error_ = reason;
    return false;
  }
  bool Fail(lxw_error err) { return Fail(std::string("Excel workbook: ") + lxw_strerror(err)); }

  std::string StagedPath() const {
    return staging_.PathFor(finalPath_.substr(finalPath_.rfind('/') + 1));
  }

  // Refuses what the text output refuses: a folder, or a file the user may not write.
  bool CheckTarget(const std::string& target) {
    finalPath_ = FollowLinks(target);
    keepMode_ = false;
    struct stat st {};
    if (::stat(finalPath_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return Fail(SystemReason());
      }
      // Renaming the finished workbook over a device or FIFO would replace the node itself.
      if (!S_ISREG(st.st_mode)) return Fail("an Excel workbook can only be written to a file");
      if (::faccessat(AT_FDCWD, finalPath_.c_str(), W_OK, AT_EACCESS) != 0)
        return Fail(SystemReason());
      keepMode_ = true;
      mode_ = st.st_mode & 07777;
    }
    if (finalPath_.empty() || finalPath_.back() == '/') {
      errno = EISDIR;
      return Fail(SystemReason());
    }
    return true;
  }

  bool AddSheet() {
    if (sheets_.size() >= kMaxSheets) return Fail("too many rows for one Excel workbook");
    const std::string name =
        sheets_.empty() ? std::string("Data") : "Data " + std::to_string(sheets_.size() + 1);
    sheet_ = workbook_add_worksheet(workbook_, name.c_str());
    if (!sheet_) return Fail("the workbook could not add a sheet: " + SystemReason());
    sheets_.push_back(sheet_);
    row_ = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const auto col = static_cast<lxw_col_t>(i);
      worksheet_set_column(sheet_, col, col, ColumnWidth(columns_[i], names_[i], titles_), nullptr);
    }
    if (!titles_) return true;
    for (size_t i = 0; i < columns_.size(); ++i) {
      cell_.clear();
      AppendUtf8(cell_, names_[i]);
      EscapeForWorkbook(cell_, scratch_);
      const lxw_error err =
          worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(i), cell_.c_str(), bold_);
      if (err != LXW_NO_ERROR) return Fail(err);
    }
    worksheet_freeze_panes(sheet_, 1, 0);
    row_ = 1;
    return true;
  }

  // The filter covers the sheet's rows, now that their number is known.
  bool FinishSheet() {
    if (!titles_) return true;
    const lxw_error err =
        worksheet_autofilter(sheet_, 0, 0, row_ - 1, static_cast<lxw_col_t>(columns_.size() - 1));
    return err == LXW_NO_ERROR || Fail(err);
  }

  // The library writes rows to its temporary files without looking at the outcome; a write
  // that failed (a full disk) shows in the file's error flag.
  bool RowsKept(lxw_worksheet* sheet) {
    FILE* file = sheet->optimize_tmpfile;
    if (!file) return true;
    if (std::fflush(file) != 0)
      return Fail("the workbook's rows could not be kept: " + SystemReason());
    if (std::ferror(file)) return Fail("the workbook's rows could not be kept: a write failed");
    return true;
  }

  // Assembling copies each sheet's rows into the sheet's XML beside them and packs that into
  // the workbook, and the library does not look at the outcome of those copies: a disk that
  // fills up there would give a cut-off workbook reported as complete. So the room for the
  // largest sheet's copy and for a workbook as large as all the rows is checked first.
  bool RoomToAssemble() {
    uint64_t total = 0;
    uint64_t largest = 0;
    for (lxw_worksheet* sheet : sheets_) {
      if (!RowsKept(sheet)) return false;
      FILE* file = sheet->optimize_tmpfile;
      if (!file) continue;
      const off_t size = ::ftello(file);
      if (size < 0) return Fail("the workbook's rows could not be kept: " + SystemReason());
      total += static_cast<uint64_t>(size);
      largest = std::max<uint64_t>(largest, static_cast<uint64_t>(size));
    }
    struct statvfs fs {};
    if (::statvfs(tmpdir_.c_str(), &fs) == 0) {
      const uint64_t room = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
      const uint64_t need = largest + total + (1u << 20);
      if (room < need) {
        errno = ENOSPC;
        return Fail(SystemReason() + ": the workbook needs " +
                    std::to_string((need - room + (1u << 20) - 1) >> 20) +
                    " MB more to be assembled");
      }
    }
    // A process limit on file size (ulimit -f) cuts the copies just as silently.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        largest + (1u << 20) > limit.rlim_cur) {
      errno = EFBIG;
      return Fail(SystemReason() + ": a sheet of the workbook would pass the file size limit");
    }
    if (largest > kPlainZipLimit) workbook_->options.use_zip64 = LXW_TRUE;
    return true;
  }

  uint32_t rowsPerSheet_;
  StagingDir staging_;
  std::string finalPath_;
  std::string tmpdir_;
  bool keepMode_ = false;
  mode_t mode_ = 0;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::vector<lxw_worksheet*> sheets_;
  std::vector<Column> columns_;
  std::vector<std::string> names_;
  std::vector<lxw_format*> cellFormats_;  // per column: the number format, or none for text
  lxw_format* bold_ = nullptr;
  bool titles_ = false;
  uint32_t row_ = 0;  // the next row of the current sheet
  uint32_t rowsSinceCheck_ = 0;
  std::string cell_;  // reused for every text cell
  std::string scratch_;
  std::string error_;
};

}  // namespace

std::unique_ptr<RowSink> MakeXlsxSink() {
  return std::make_unique<XlsxSink>(kExcelRows);
}

std::unique_ptr<RowSink> MakeXlsxSinkForTest(uint32_t rowsPerSheet) {
  return std::make_unique<XlsxSink>(rowsPerSheet);
}

}  // namespace orvane
