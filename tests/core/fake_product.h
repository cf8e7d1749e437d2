// A minimal reader for exercising the shared machinery without any real log format.
//
// Its log is a run of records: one length byte L (1..255), one kind byte, then L-1 payload
// bytes. A length byte of 0 ends the run. Kind 2 records carry a 4-byte little-endian extent;
// kind 9 records carry a 152-byte GPS message; any payload of a kind 1 record becomes the text of
// field 0 of type "Text".
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "core/product.h"
#include "gps/gps_fields.h"

namespace orvane::testing {

inline constexpr FieldSpec kFakeTextFields[] = {field::Text("Payload"), field::Integer("Length")};
inline constexpr FieldSpec kFakeSeriesFields[] = {field::Integer("Values", 3), field::Text("Last")};
inline constexpr TypeSpec kFakeTypes[] = {
    {"Text", kFakeTextFields},
    kGpsType,
    {"Series", kFakeSeriesFields},
};

class FakeProduct : public Product {
 public:
  explicit FakeProduct(std::string path) : Product(std::move(path)) { FillTypes(kFakeTypes); }

  int32_t ReadRecord() override {
    uint8_t length = 0;
    if (!fileHandle.ReadByte(length) || length == 0) return 0;
    if (fileHandle.Read(recordBuffer.data(), length) != length) return 0;
    size_ = length;
    return 1 + length;
  }

  int32_t ParseRecord() override {
    const uint8_t kind = recordBuffer[0];
    if (kind == 2 && size_ >= 5) extent = GetLeS32(&recordBuffer[1]);
    if (kind == 9 && size_ >= 153) gps.Decode(&recordBuffer[1]);
    if (kind == 1) text_.assign(reinterpret_cast<const char*>(&recordBuffer[1]), size_ - 1);
    ++records_;
    if (kind == 9) return kDataLine;
    return kind == 1 ? int32_t{kStateOnly} : int32_t{kind};
  }

  static std::vector<uint8_t> Record(uint8_t kind, const std::string& payload = "") {
    std::vector<uint8_t> r(payload.size() + 2);
    r[0] = static_cast<uint8_t>(payload.size() + 1);
    r[1] = kind;
    std::copy(payload.begin(), payload.end(), r.begin() + 2);
    return r;
  }
  static std::vector<uint8_t> Extent(int32_t e) {
    std::string p(4, '\0');
    for (int i = 0; i < 4; ++i) p[static_cast<size_t>(i)] = static_cast<char>(e >> (8 * i));
    return Record(2, p);
  }

  int records() const { return records_; }
  std::string text_;

 protected:
  void WriteValues(TextValues& out, int type) override { Values(out, type); }
  void WriteValues(CellValues& out, int type) override { Values(out, type); }
  template <class Out>
  void Values(Out& out, int type) {
    if (type == 0) {
      out.Text(0, text_);
      out.Unsigned(1, text_.size());
    } else if (type == 1) {
      AppendGpsFields(out, 1);
    } else if (type == 2) {
      out.template Series<1>(0, 3, [](char* p, int i) {
        *p = static_cast<char>('0' + i);
        return p + 1;
      });
      out.Text(1, "z");
    }
  }

 private:
  size_t size_ = 0;
  int records_ = 0;
};

}  // namespace orvane::testing
