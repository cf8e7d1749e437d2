// Product: what every log reader shares.
//
// One Product stands for one recognised log. It holds the type table that the user edits (which
// data types go out, in which order, which fields), the input file during a run, the GPS
// decoder, the delimiter and the line under construction. Readers frame records
// (ReadRecord), fold them into state (ParseRecord) and say what each data type contributes to a
// line (AppendTypeValues); the walk over the selection that orders the types is shared here.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fields.h"
#include "base/text.h"
#include "core/file.h"
#include "gps/tgps.h"

namespace orvane {

inline constexpr int kMaxTypes = static_cast<int>(kMaxTypeCount);
inline constexpr int kMaxFields = static_cast<int>(kMaxFieldCount);

// What ParseRecord reports about the record it has just interpreted.
enum RecordKind : int32_t {
  kStateOnly = 0,
  kDataLine = 1,
  kExtent = 2,
};

// The flags of a type table at one moment, with the order in which the walk visits the types.
// A run works from one of these so edits in the window never change a run under way.
struct Selection {
  struct Type {
    bool selected = false;
    int32_t order = -1;
    std::array<bool, kMaxFields> checked{};
    // The fields in output order (a permutation of the table's; the table's own by default).
    std::array<int8_t, kMaxFields> fieldOrder = TableOrder();
  };
  static constexpr std::array<int8_t, kMaxFields> TableOrder() {
    std::array<int8_t, kMaxFields> order{};
    for (size_t f = 0; f < order.size(); ++f) order[f] = static_cast<int8_t>(f);
    return order;
  }
  int32_t typeCount = 0;
  std::array<Type, kMaxTypes> types{};
  // Types in output order: the lowest selected index holding position 0, then 1, ... up to the
  // first position nobody holds.
  std::array<int8_t, kMaxTypes> walk{};
  int32_t walkCount = 0;

  bool IsSelected(int type) const {
    return type >= 0 && type < kMaxTypes && types[static_cast<size_t>(type)].selected;
  }
  bool IsChecked(int type, int field) const {
    return types[static_cast<size_t>(type)].checked[static_cast<size_t>(field)];
  }
};

class Product;

// Builds a reader for a log; it opens nothing.
using ProductFactory = std::unique_ptr<Product> (*)(const std::string& fileName);

class Product {
 public:
  struct _Field {
    std::string name;
    uint8_t checked = 0;
  };
  struct _Type {
    std::string name;
    uint8_t selected = 0;
    int32_t order = -1;
    int32_t fieldCount = 0;
    std::array<_Field, kMaxFields> fields;
    std::array<int8_t, kMaxFields> fieldOrder = Selection::TableOrder();
  };
  struct _Data {
    int32_t typeCount = 0;
    std::array<_Type, kMaxTypes> types;
  };

  explicit Product(std::string fileName);
  virtual ~Product();
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;

  // --- The seven operations a run drives, in this order. ---
  virtual bool Open();
  virtual void Close();
  // Frames the next record; returns the bytes of the file it consumed, or 0 to end the run.
  virtual int32_t ReadRecord() = 0;
  // Folds the record read last into the reader's state; returns a RecordKind.
  virtual int32_t ParseRecord() = 0;
  // The titles line, ending in "\n"; also left in `line`.
  virtual const std::string& FieldTitles();
  // The output line(s) for the current state, each ending in "\n"; also left in `line`.
  virtual const std::string& FormatRecord();
  virtual int32_t DataExtent() { return extent; }

  // --- The type table, as the window and the command line edit it. ---
  int32_t TypeCount() const { return data.typeCount; }
  const std::string& TypeName(int type) const { return Type(type).name; }
  int32_t FieldCount(int type) const { return Type(type).fieldCount; }
  const std::string& FieldName(int type, int field) const { return Field(type, field).name; }
  bool IsFieldChecked(int type, int field) const { return Field(type, field).checked != 0; }
  void SetFieldChecked(int type, int field, bool value) { Field(type, field).checked = value; }
  bool IsTypeSelected(int type) const { return Type(type).selected != 0; }
  // What the reader's table says of a field: its kind, decimals and series length.
  FieldSpec FieldInfo(int type, int field) const;
  // The order the type's fields go out in. `first` names fields (each once) that lead, in that
  // order; the others follow in table order. An empty `first` restores the table's order.
  void SetFieldOrder(int type, std::span<const int> first);
  std::span<const int8_t> FieldOrder(int type) const {
    return std::span<const int8_t>(Type(type).fieldOrder)
        .first(static_cast<size_t>(FieldCount(type)));
  }
  int32_t TypeOrder(int type) const { return Type(type).order; }
  void MarkTypeSelected(int type, int position);
  void MarkTypeDeselected(int type);
  const std::string& InputFileName() const { return fileName; }
  void UseDelimiter(char c) { delimiter = c; }
  char Delimiter() const { return delimiter; }

  // The flags of the table now. Taken on the thread that edits the table.
  Selection CurrentSelection() const;
  // A run pins the selection it started with; until unpinned, lines and selection-dependent
  // record kinds follow it instead of the live table.
  void PinSelection(const Selection& selection);
  void UnpinSelection();

  // Bytes of the input as opened by Open.
  int64_t InputSize() const { return fileHandle.Size(); }
  // Block size of the input reads (tests vary it to prove counts do not depend on it).
  void SetReadBufferSize(size_t bytes) { fileHandle.SetBufferSize(bytes); }
  const std::string& OpenError() const { return fileHandle.Error(); }
  // The latest GPS position, for a caller that drives the reader itself (the preview's scan).
  const TGPS& Gps() const { return gps; }
  // The system's reason when a read of the input failed during the run; empty otherwise.
  const std::string& ReadError() const { return fileHandle.ReadError(); }

  // The factory that built this reader, when identification did. A run converts on a reader of
  // its own made by it, so every run starts from the state of a freshly loaded log whatever
  // earlier runs left behind.
  void SetFactory(ProductFactory make) { factory_ = make; }
  ProductFactory Factory() const { return factory_; }

  // Why a run with this selection writes no line at all, for the user; empty when it can write
  // lines. Records of some types never give a line of their own (a receiver whose position
  // messages only update the position), so a selection of only such types writes nothing.
  std::string NoLineReason(const Selection& selection) const;

  // --- Helpers for the readers' lines. ---
  // Appends text and the delimiter when that field is checked.
  void AppendField(int type, int field, std::string_view text) {
    if (active_->IsChecked(type, field)) {
      line.append(text);
      EndField();
    }
  }
  // The GPS fields of type `gpsType`: formatted once per message and then copied, since the
  // texts change only when a message arrives while lines go out for every capture between.
  void AppendGpsFields(int gpsType);
  // How often a field's title repeats in the titles line, from the reader's table: a series
  // field writes one value, and so one title, per element.
  int FieldRepeat(int type, int field) const;

  // Where the values of the lines in the latest FormatRecord text end, recorded only while
  // switched on (a structured output splits lines by them: a value may hold the delimiter).
  // Each value end is the offset of the delimiter or line feed after it; each line end the
  // offset of its line feed. For every line, one entry per type in output order says where in
  // valueEnds that type's values begin: a reader may leave a type out of a line altogether
  // (an access-point search without result), and the columns must not shift then.
  struct LineMarks {
    std::vector<uint32_t> valueEnds;
    std::vector<uint32_t> lineEnds;
    std::vector<uint32_t> typeStarts;
  };
  void KeepLineMarks(bool on) { marking_ = on; }
  const LineMarks& Marks() const { return marks_; }

 protected:
  // What a selected type contributes to a data line, each field through AppendField (or
  // FieldOn/EndField for texts written straight into `line`).
  virtual void AppendTypeValues(int type) = 0;

  // Runs `contribute` for each selected type in output order, then drops the last delimiter and
  // ends the line. Leaves the line in `line` and returns it.
  template <class Contribute>
  const std::string& Walk(Contribute&& contribute) {
    const Selection& s = Active();
    ClearLine();
    for (int32_t i = 0; i < s.walkCount; ++i) {
      MarkType();
      contribute(s.walk[static_cast<size_t>(i)]);
    }
    if (!line.empty()) line.pop_back();
    EndLine();
    return line;
  }
  // The walk appended to `line` as it stands, for readers that write several lines at once.
  template <class Contribute>
  void WalkAppend(Contribute&& contribute) {
    const Selection& s = Active();
    size_t start = line.size();
    for (int32_t i = 0; i < s.walkCount; ++i) {
      MarkType();
      contribute(s.walk[static_cast<size_t>(i)]);
    }
    if (line.size() > start) line.pop_back();
    EndLine();
  }
  void ClearLine() {
    line.clear();
    if (marking_) {
      marks_.valueEnds.clear();
      marks_.lineEnds.clear();
      marks_.typeStarts.clear();
    }
  }
  void MarkType() {
    if (marking_) marks_.typeStarts.push_back(static_cast<uint32_t>(marks_.valueEnds.size()));
  }
  void EndLine() {
    line.push_back('\n');
    if (marking_) marks_.lineEnds.push_back(static_cast<uint32_t>(line.size() - 1));
  }

  // The selection that lines follow now: the pinned one during a run, else the live table.
  const Selection& Active() {
    if (!pinned_) live_ = CurrentSelection();
    return *active_;
  }
  bool FieldOn(int type, int field) const { return active_->IsChecked(type, field); }
  // Small enough to inline into every field of every reader; the marking is out of line.
  void EndField() {
    line.push_back(delimiter);
    if (marking_) [[unlikely]]
      MarkValueEnd();
  }
  void MarkValueEnd();

  // A series field: `count` values, each written by put(p, i) at p, which has room for
  // kMaxText characters, returning the end. The texts are written in place with room for every
  // value and its delimiter made once: series of hundreds of values go out on every line. A
  // series that fits kSeriesScratch is written on the stack and appended, since growing the
  // line first would fill the room with zeros only to overwrite them.
  template <size_t kMaxText, class Put>
  void AppendSeries(int type, int field, int count, Put&& put) {
    if (!FieldOn(type, field)) return;
    const size_t room = static_cast<size_t>(count) * (kMaxText + 1);
    const auto write = [&](char* p) {
      for (int i = 0; i < count; ++i) {
        p = put(p, i);
        *p++ = delimiter;
      }
      return p;
    };
    const size_t start = line.size();
    if (room <= kSeriesScratch) {
      char scratch[kSeriesScratch];
      line.append(scratch, static_cast<size_t>(write(scratch) - scratch));
    } else {
      line.resize(start + room);
      line.resize(static_cast<size_t>(write(line.data() + start) - line.data()));
    }
    // Marked afterwards, from the delimiters just written, so the text path stays one loop.
    if (marking_) MarkDelimiters(start);
  }
  // Records the value ends of the delimiters in `line` from `start` on.
  void MarkDelimiters(size_t start);
  static constexpr size_t kSeriesScratch = 4096;

  // Clears the table and fills it from the reader's type table, which it keeps for the repeat
  // counts of the titles: the table must outlive the reader, as the readers' constant tables
  // do. Types past kMaxTypes and fields past kMaxFields are left out; the tables' static checks
  // keep them from existing.
  void FillTypes(std::span<const TypeSpec> types);
  // The types whose records give lines; every type unless a reader says otherwise.
  void SetLineTypes(std::initializer_list<int> types);

  _Type& Type(int type) { return data.types[static_cast<size_t>(type)]; }
  const _Type& Type(int type) const { return data.types[static_cast<size_t>(type)]; }
  _Field& Field(int type, int field) { return Type(type).fields[static_cast<size_t>(field)]; }
  const _Field& Field(int type, int field) const {
    return Type(type).fields[static_cast<size_t>(field)];
  }

  _Data data;
  InputFile fileHandle;
  std::string fileName;
  std::array<uint8_t, 6028> recordBuffer{};
  TGPS gps;
  char delimiter = ',';
  std::string line;
  int32_t extent = 0;

 private:
  void FormatGpsFields(int gpsType);

  // The GPS part of the last line that held one, and what it was made from.
  struct GpsTexts {
    bool valid = false;
    uint64_t generation = 0;
    int type = -1;
    char delimiter = 0;
    std::array<bool, kMaxFields> checked{};
    std::string text;
  };
  GpsTexts gpsTexts_;

  bool marking_ = false;
  LineMarks marks_;
  Selection live_;
  Selection pinned_value_;
  bool pinned_ = false;
  const Selection* active_ = &live_;
  ProductFactory factory_ = nullptr;
  std::span<const TypeSpec> types_;
  uint32_t lineTypes_ = ~uint32_t{0};
};

}  // namespace orvane
