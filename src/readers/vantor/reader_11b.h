// What the 802.11b receivers of the Vantor family share: the record types, the capture records
// of received 802.11 frames, the five data types and their texts.
//
// The byte-stuffed logs of the first units and the length-framed logs of the third generation
// carry the same records with the same payloads; only the framing around them differs. A
// subclass frames records into `payload` (CommitPayload); this class decodes each record once
// into the records of records.h, and both the lines and the observations are read from those.
// Every payload byte read past the record's end reads as zero, and every frame byte past the
// captured length as well, so short or cut records never expose stale bytes of earlier ones.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/product.h"
#include "readers/vantor/fields.h"
#include "readers/vantor/records.h"

namespace orvane::vantor {

// 802.11 frame type and subtype names, indexed by type and by type * 16 + subtype.
extern const std::array<std::string_view, 4> frameTypeNames;
extern const std::array<std::string_view, 64> frameSubtypeNames;

// The six-character text of a rate code in units of 100 kbit/s.
std::string_view RateText(uint8_t code);

class Reader11b : public Product {
 public:
  // Large enough for the longest payload either framing can deliver.
  static constexpr size_t kPayloadCapacity = 8192;

  // What a folded record set: a bit per data type whose values it changed, and what it was
  // beyond the line.
  static constexpr uint32_t TypeBit(int type) { return 1u << type; }
  bool RecordSet(int type) const { return (set_ & TypeBit(type)) != 0; }
  static constexpr uint32_t kSetFrame = 1u << kTypeCount;         // a frame was captured
  static constexpr uint32_t kSetBeacon = 1u << (kTypeCount + 1);  // a good beacon was heard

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

  // What the record folded last set, and the decoded records the lines and observations read.
  uint32_t Set() const { return set_; }
  const CaptureRecord& Capture() const { return capture_; }
  const ApStaRecord& ApSta() const { return apSta_; }
  const ChannelSpectrumRecord& ChannelSpectrum() const { return channelSpectrum_; }
  const FullSpectrumRecord& FullSpectrum() const { return fullSpectrum_; }
  const ClockRecord& Clock() const { return clock_; }

 protected:
  void WriteValues(TextValues& out, int type) override;
  void WriteValues(CellValues& out, int type) override;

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
  virtual int32_t ParseType10() { return ParseBeacon(false); }
  virtual void OnUnlistedType() {}

  // A beacon record; with `namesFrame` its own frame type and subtype become the line's.
  int32_t ParseBeacon(bool namesFrame);

  int32_t searchLimit = 1 << 30;
  std::array<uint8_t, kPayloadCapacity> payload{};

 private:
  template <class Out>
  void Values(Out& out, int type);
  // Decodes the record in `payload` into the records below and `set_`; returns its RecordKind.
  int32_t Fold();
  int32_t ParseCapture();
  void DecodeCapture();
  // The AP/Sta values any decoded frame gives, a beacon's or a data frame's.
  void DecodeStation();
  void DecodeBeacon();
  void DecodeDataFrame();
  void ReadElements(std::span<const uint8_t> body);
  // The good flag of the frame decoded last makes the line.
  int32_t ApStaLine();
  // The observations of the record folded last, from the decoded records and `set_` alone.
  void Report();
  void ReportSweep(int channel, std::span<const int16_t> levels, const ObservedTime& time,
                   const ObservedTime& clock);
  // The GPS time once a message came, else the receiver's clock once a clock record came.
  ObservedTime TimeNow() const;
  // The latest clock record's stamp, once one came.
  ObservedTime ClockNow() const;
  // A series field of 16-bit levels in 1/256 units.
  template <class Out>
  void AppendLevels(Out& out, int field, std::span<const int16_t> levels);

  uint8_t recordType = 0;
  int32_t payloadLength = 0;
  bool recordPending = false;
  // How many leading bytes of `payload` may be non-zero.
  size_t payloadDirty = 0;

  uint32_t set_ = 0;
  CaptureRecord capture_;
  ApStaRecord apSta_;
  ChannelSpectrumRecord channelSpectrum_;
  FullSpectrumRecord fullSpectrum_;
  ClockRecord clock_;
  bool clockSeen = false;
  uint64_t gpsGenerationAtStart = 0;
};

}  // namespace orvane::vantor
