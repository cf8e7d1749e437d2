// What the 802.11b receivers of the Vantor family share: the record types, the capture records
// of received 802.11 frames, the five data types and their texts.
//
// The byte-stuffed logs of the first units and the length-framed logs of the third generation
// carry the same records with the same payloads; only the framing around them differs. A
// subclass frames records into `payload` (CommitPayload) and this class folds them into state
// and writes the lines. Every payload byte read past the record's end reads as zero, and every
// frame byte past the captured length as well, so short or cut records never expose stale bytes
// of earlier ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/product.h"
#include "readers/vantor/fields.h"

namespace orvane::vantor {

// Record types of the payloads this family logs.
enum RecordType : uint8_t {
  kTextRecord1 = 1,
  kTextRecord2 = 2,
  kValueRecord4 = 4,
  kChannelSpectrumRecord = 5,
  kCaptureRecord = 6,
  kGpsRecord7 = 7,
  kBeaconRecord9 = 9,
  kBeaconRecord10 = 10,
  kValueRecord11 = 11,
  kGpsRecord13 = 13,
  kFullSpectrumRecord = 14,
  kClockRecord = 160,
};

inline constexpr size_t kCaptureHeaderSize = 93;
inline constexpr size_t kChannelSpectrumSize = 130;
inline constexpr int kMultipathValues = 44;
inline constexpr size_t kClockSize = 7;
inline constexpr size_t kApFrameCopySize = 2344;
inline constexpr size_t kSsidSize = 64;

// 802.11 frame type and subtype names, indexed by type and by type * 16 + subtype.
extern const std::array<std::string_view, 4> frameTypeNames;
extern const std::array<std::string_view, 64> frameSubtypeNames;

// The six-character text of a rate code in units of 100 kbit/s.
std::string_view RateText(uint8_t code);

class Reader11b : public Product {
 public:
  // Large enough for the longest payload either framing can deliver.
  static constexpr size_t kPayloadCapacity = 8192;

  explicit Reader11b(std::string fileName);

  int32_t ParseRecord() override;

  // A ReadRecord that would scan further than this without finding a record returns what it
  // consumed so far and resumes the search on the next call, so its count always fits.
  void SetSearchLimit(int32_t bytes) { searchLimit = bytes > 16 ? bytes : 16; }

  // The record framed last (tests look at what the framing delivered); HasRecord is false after a
  // ReadRecord that returned at the search limit.
  bool HasRecord() const { return recordPending; }
  uint8_t RecordType() const { return recordType; }
  int32_t PayloadLength() const { return payloadLength; }
  const uint8_t* Payload() const { return payload.data(); }

 protected:
  void WriteValues(TextValues& out, int type) override;
  void WriteValues(CellValues& out, int type) override;
  template <class Out>
  void Values(Out& out, int type);

  // The framing leaves the record's bytes at the start of `payload` (reporting through
  // MarkPayloadWritten how far it wrote); this makes them the current record and clears what
  // it or earlier records left past `length`.
  void CommitPayload(uint8_t type, size_t length);
  // A ReadRecord that returns at the search limit, before finding a record, makes the next
  // ParseRecord a no-op.
  void CommitNothing() { recordPending = false; }
  // Notes that the framing wrote `payload` up to `end`.
  void MarkPayloadWritten(size_t end) {
    if (payloadDirty < end) payloadDirty = end;
  }

  // The rows in which the two framings interpret records differently.
  virtual int32_t ParseType10();
  virtual void OnUnlistedType() {}

  int32_t ParseCapture();
  // A good frame gives an access-point line; a good beacon is a sighting for a listener.
  int32_t ApStaLine(bool beacon);
  // The captured frame of the record in `payload`, for a listener.
  void ReportFrame();
  // The GPS time once a message came, else the receiver's clock once a clock record came.
  ObservedTime TimeNow() const;
  void DecodeApFrame();
  void DecodeDataFrame();
  void ReadElements(const uint8_t* bytes, int32_t length);
  // A series field of little-endian 16-bit levels in 1/256 units.
  template <class Out>
  void AppendLevels(Out& out, int field, const uint8_t* levels, int count);
  void ReportSweep(int channel, const uint8_t* levels, int count);
  void SetRateText(uint8_t code) { rateText = RateText(code); }
  // Frame bytes of the capture record in `payload`, clipped to what the record holds.
  size_t CapturedFrameLength() const;
  void SetMacText(const uint8_t* frame);
  void SetFrameTypeFromPayload();

  int32_t searchLimit = 1 << 30;
  uint8_t recordType = 0;
  int32_t payloadLength = 0;
  bool recordPending = false;
  std::array<uint8_t, kPayloadCapacity> payload{};
  // How many leading bytes of `payload` may be non-zero.
  size_t payloadDirty = 0;

  std::array<char, 9> text1{};
  std::array<char, 9> text2{};
  uint8_t value = 0;
  uint8_t previousValue = 0;

  std::array<uint8_t, kChannelSpectrumSize> channelSpectrum{};
  // Kept as the record holds it (little-endian 16-bit levels) and read as the line is written.
  std::array<uint8_t, 2 * kFullSpectrumValues> fullSpectrumBytes{};
  std::array<uint8_t, kClockSize> clockBytes{};
  bool clockSeen = false;
  uint64_t gpsGenerationAtStart = 0;
  uint8_t frameType = 0;
  uint8_t frameSubtype = 0;
  uint8_t apChannel = 0;
  std::array<char, 12> apMacText{};
  uint8_t apMacLength = 0;  // 0 until a frame is decoded: the text starts empty
  std::array<uint8_t, kSsidSize> apSsid{};
  int8_t apRssi = 0;
  std::array<uint16_t, kMultipathValues> multipath{};
  bool wepFlag = false;
  std::string_view rateText;
  bool goodFrame = false;
  std::array<uint8_t, kApFrameCopySize> apFrame{};
  // How many leading bytes of `apFrame` may be non-zero.
  size_t apFrameDirty = 0;
};

}  // namespace orvane::vantor
