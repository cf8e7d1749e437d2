// The Excel workbook: typed cells, a frozen titles row with filters, and as many sheets as the
// rows need.
//
// The library runs in its constant-memory mode: each row goes to a temporary file as soon as
// the next one starts, so a log of any length converts in the same memory. The workbook is
// built in a staging folder beside the target, read back whole, and only then takes the
// target's name.
#include "export/xlsx_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/target.h"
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

// What a workbook's zip holds, read back from the disk: each member inflated in full and its
// checksum compared, so a workbook cut anywhere (the library does not look at the outcome of its
// writes while assembling) is never taken for a complete one.
class ZipCheck {
 public:
  explicit ZipCheck(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ZipCheck() {
    if (fd_ >= 0) ::close(fd_);
  }
  ZipCheck(const ZipCheck&) = delete;
  ZipCheck& operator=(const ZipCheck&) = delete;

  struct Member {
    std::string name;
    uint64_t size = 0;  // inflated
    std::string tail;   // its last bytes
  };
  // Every member, or false with the reason.
  bool Read(std::vector<Member>& members, std::string& why) {
    if (fd_ < 0) return (why = SystemReason()), false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return (why = SystemReason()), false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The end of the central directory, with no comment after it.
    std::vector<unsigned char> end(22);
    if (size < 22 || !At(size - 22, end.data(), 22) || U32(end.data()) != 0x06054b50)
      return (why = "the workbook's zip has no directory"), false;
    uint64_t count = U16(end.data() + 10);
    uint64_t dirAt = U32(end.data() + 16);
    if (count == 0xFFFF || dirAt == 0xFFFFFFFFu) {
      unsigned char locator[20];
      unsigned char record[56];
      if (size < 42 || !At(size - 42, locator, 20) || U32(locator) != 0x07064b50 ||
          !At(U64(locator + 8), record, 56) || U32(record) != 0x06064b50)
        return (why = "the workbook's zip has no directory"), false;
      count = U64(record + 32);
      dirAt = U64(record + 48);
    }
    uint64_t at = dirAt;
    for (uint64_t i = 0; i < count; ++i) {
      unsigned char head[46];
      if (!At(at, head, 46) || U32(head) != 0x02014b50)
        return (why = "the workbook's zip directory is cut"), false;
      const uint16_t method = U16(head + 10);
      const uint32_t crc = U32(head + 16);
      uint64_t packed = U32(head + 20);
      uint64_t full = U32(head + 24);
      const size_t nameLen = U16(head + 28), extraLen = U16(head + 30), noteLen = U16(head + 32);
      uint64_t local = U32(head + 42);
      std::vector<unsigned char> rest(nameLen + extraLen);
      if (!At(at + 46, rest.data(), rest.size()))
        return (why = "the workbook's zip directory is cut"), false;
      Member m;
      m.name.assign(reinterpret_cast<const char*>(rest.data()), nameLen);
      // 64-bit sizes and offset, for those the 32-bit fields could not hold.
      for (size_t e = nameLen; e + 4 <= rest.size();) {
        const uint16_t id = U16(&rest[e]), len = U16(&rest[e + 2]);
        if (id == 1) {
          size_t f = e + 4;
          if (full == 0xFFFFFFFFu && f + 8 <= rest.size()) full = U64(&rest[f]), f += 8;
          if (packed == 0xFFFFFFFFu && f + 8 <= rest.size()) packed = U64(&rest[f]), f += 8;
          if (local == 0xFFFFFFFFu && f + 8 <= rest.size()) local = U64(&rest[f]);
        }
        e += 4 + len;
      }
      unsigned char lh[30];
      if (!At(local, lh, 30) || U32(lh) != 0x04034b50)
        return (why = "the workbook's member " + m.name + " is cut"), false;
      const uint64_t dataAt = local + 30 + U16(lh + 26) + U16(lh + 28);
      if (!Inflate(dataAt, packed, method, m))
        return (why = "the workbook's member " + m.name + " is cut"), false;
      if (m.size != full || crc_ != crc)
        return (why = "the workbook's member " + m.name + " is cut"), false;
      members.push_back(std::move(m));
      at += 46 + nameLen + extraLen + noteLen;
    }
    return true;
  }

 private:
  static uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
  static uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static uint64_t U64(const unsigned char* p) {
    return static_cast<uint64_t>(U32(p)) | static_cast<uint64_t>(U32(p + 4)) << 32;
  }
  bool At(uint64_t offset, void* to, size_t n) {
    size_t done = 0;
    while (done < n) {
      const ssize_t got =
          ::pread(fd_, static_cast<char*>(to) + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
  void Took(Member& m, const unsigned char* data, size_t n) {
    crc_ = static_cast<uint32_t>(crc32(crc_, data, static_cast<uInt>(n)));
    m.size += n;
    m.tail.append(reinterpret_cast<const char*>(data), n);
    if (m.tail.size() > 64) m.tail.erase(0, m.tail.size() - 64);
  }
  bool Inflate(uint64_t at, uint64_t packed, uint16_t method, Member& m) {
    crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    if (method == 0) {
      for (uint64_t done = 0; done < packed;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), packed - done));
        if (!At(at + done, in.data(), n)) return false;
        Took(m, in.data(), n);
        done += n;
      }
      return true;
    }
    if (method != 8) return false;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    int r = Z_OK;
    for (uint64_t done = 0; r != Z_STREAM_END;) {
      if (z.avail_in == 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), packed - done));
        if (n == 0 || !At(at + done, in.data(), n)) break;
        done += n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END) break;
      Took(m, out.data(), out.size() - z.avail_out);
    }
    inflateEnd(&z);
    return r == Z_STREAM_END;
  }

  int fd_;
  uint32_t crc_ = 0;
};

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
    // Through a symbolic link the file it names gets the workbook, and the link stays a link.
    if (!target_.Resolve(target, {})) return Fail(target_.Error());
    finalPath_ = target_.FinalPath();
    if (!target_.StageFolder(finalPath_.substr(finalPath_.rfind('/') + 1)))
      return Fail(target_.Error());
    stop_ = options.stop;

    columns_.assign(columns.begin(), columns.end());
    titles_ = options.titles && !columns_.empty();
    names_ = UniqueColumnNames(columns, 255, false);
    // A sheet must have room for a row of data under its titles.
    rowsPerSheet_ = std::max<uint32_t>(rowsPerSheet_, titles_ ? 2 : 1);

    // The library's own temporary files go into the staging folder: on the target's disk,
    // which is where the room is checked, and removed with the folder whatever happens.
    tmpdir_ = target_.StagingFolder();
    lxw_workbook_options wbOptions{};
    wbOptions.constant_memory = LXW_TRUE;
    wbOptions.tmpdir = tmpdir_.data();
    wbOptions.use_zip64 = LXW_FALSE;
    workbook_ = workbook_new_opt(target_.StagedMain().c_str(), &wbOptions);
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
    // One format per pattern: a decimal's digits after the point, or an integer's zeros in
    // front ("00" shows 8 as 08, as the log writes it, and the cell stays a number).
    std::array<lxw_format*, 256> byDecimals{};
    std::array<lxw_format*, 256> byDigits{};
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (!IsNumeric(columns_[i].kind)) continue;
      const bool decimal = columns_[i].kind == FieldKind::kDecimal;
      const uint8_t decimals = decimal ? columns_[i].decimals : 0;
      const uint8_t digits = decimal ? 0 : columns_[i].digits;
      lxw_format*& format = digits > 1 ? byDigits[digits] : byDecimals[decimals];
      if (!format) {
        format = workbook_add_format(workbook_);
        const std::string pattern = digits > 1 ? std::string(digits, '0')
                                    : decimals ? "0." + std::string(decimals, '0')
                                               : "0";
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

  bool Write(const Row& row, const Position&) override {
    if (!workbook_) return false;
    if (row.size() != columns_.size())
      return Fail("a line has " + std::to_string(row.size()) + " values for " +
                  std::to_string(columns_.size()) + " columns");
    if (row_ >= rowsPerSheet_ && !(FinishSheet() && AddSheet())) return false;
    for (size_t i = 0; i < row.size(); ++i) {
      const auto col = static_cast<lxw_col_t>(i);
      const std::string_view value = TrimPadding(row.Text(i), columns_[i].padding);
      const Cell& cell = row[i];
      lxw_error err = LXW_NO_ERROR;
      // NaN or infinity have no cell form; spelled out they stay text.
      if (IsNumeric(columns_[i].kind) && cell.number != Cell::Number::kNone &&
          std::isfinite(cell.real)) {
        err = worksheet_write_number(sheet_, row_, col, cell.real, cellFormats_[i]);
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
    std::vector<uint64_t> rowBytes;
    if (!FinishSheet() || !MeasureRows(rowBytes)) {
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
      target_.Abort();
      return false;
    }
    if (!WholeOnDisk(rowBytes)) {
      target_.Abort();
      return false;
    }
    if (!target_.Commit(stop_)) {
      Fail(target_.Stopped() ? std::string("stopped") : target_.Error());
      target_.Abort();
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
    target_.Abort();
  }

  const std::string& Error() const override { return error_; }

 private:
  bool Fail(const std::string& reason) {
    if (error_.empty()) error_ = reason;
    return false;
  }
  bool Fail(lxw_error err) { return Fail(std::string("Excel workbook: ") + lxw_strerror(err)); }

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

  // The bytes of each sheet's rows, all of them on the disk: assembling copies them into the
  // sheet's XML, which must then hold at least as many.
  bool MeasureRows(std::vector<uint64_t>& rowBytes) {
    uint64_t largest = 0;
    for (lxw_worksheet* sheet : sheets_) {
      if (!RowsKept(sheet)) return false;
      FILE* file = sheet->optimize_tmpfile;
      const off_t size = file ? ::ftello(file) : 0;
      if (size < 0) return Fail("the workbook's rows could not be kept: " + SystemReason());
      rowBytes.push_back(static_cast<uint64_t>(size));
      largest = std::max<uint64_t>(largest, static_cast<uint64_t>(size));
    }
    if (largest > kPlainZipLimit) workbook_->options.use_zip64 = LXW_TRUE;
    return true;
  }

  // The library copies the rows into each sheet and packs the sheets without looking at the
  // outcome of those writes, and no estimate of free room can tell (a quota, a file-size limit,
  // a file system that counts wrong): the workbook is read back from the disk instead. Every
  // member must inflate to its recorded size and checksum, and each sheet must be whole and hold
  // all of its rows.
  bool WholeOnDisk(const std::vector<uint64_t>& rowBytes) {
    std::vector<ZipCheck::Member> members;
    std::string why;
    ZipCheck zip(target_.StagedMain());
    if (!zip.Read(members, why)) return Fail(why + ": " + ReasonOfFullDisk());
    for (size_t i = 0; i < rowBytes.size(); ++i) {
      const std::string name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
      auto m = std::find_if(members.begin(), members.end(),
                            [&](const ZipCheck::Member& x) { return x.name == name; });
      const std::string_view close = "</worksheet>";
      if (m == members.end() || m->size < rowBytes[i] || m->tail.size() < close.size() ||
          m->tail.compare(m->tail.size() - close.size(), close.size(), close) != 0)
        return Fail("the workbook's sheet " + std::to_string(i + 1) +
                    " was cut while it was assembled: " + ReasonOfFullDisk());
    }
    return true;
  }

  // The reason a write during assembly most likely failed, as the system words it: the library
  // keeps the actual one to itself.
  std::string ReasonOfFullDisk() const {
    return "the disk is full or a file size or quota limit was reached";
  }

  uint32_t rowsPerSheet_;
  OutputTarget target_;
  std::string finalPath_;
  std::string tmpdir_;
  const std::atomic<bool>* stop_ = nullptr;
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
