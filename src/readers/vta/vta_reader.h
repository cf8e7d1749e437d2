// The reader of the 802.11a unit's logs.
//
// The log is a stream of records, each opened by three 'X' bytes and a six-byte clock stamp,
// then an optional marker text (a two-byte length and the text), then a body: a two-byte length
// counting a type byte and the payload. Nothing marks where a record ends except its lengths,
// so a record that breaks off is simply skipped by the search for the next sync. The stamp and
// the marker are taken the moment they arrive, even if the body then breaks, because the unit
// writes them ahead of the measurement they label.
//
// The reader keeps only the latest state: a table of up to 16 access points (keyed sub-records
// of type 4, which also set the channel the spectra belong to), the last channel spectrum
// (type 7), the last full 36..64 sweep assembled from eight per-channel chunks (type 8), and
// the last GPS message (type 10). With "AP/Sta Data" selected one data record writes a line
// per known access point.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/product.h"
#include "readers/vta/fields.h"
#include "readers/vta/records.h"

namespace orvane::vta {

inline constexpr uint8_t kSyncByte = 0x58;
// Neither a marker nor a body is read in one request larger than this.
inline constexpr size_t kMaxRequest = 4096;
inline constexpr size_t kMaxMarker = 511;
inline constexpr int kApEntries = 16;
inline constexpr int kChunkPoints = 32;

class VTA : public Product {
 public:
  // What a folded record set: a bit per data type whose values it gave complete. Every record
  // gives the clock's (its stamp); a sweep chunk gives the full spectrum's only when it closes
  // the sweep, and the channel a keyed record tunes to gives none of its own.
  static constexpr uint32_t TypeBit(int type) { return 1u << type; }
  bool RecordSet(int type) const { return (set_ & TypeBit(type)) != 0; }

  explicit VTA(std::string fileName);

  int32_t ReadRecord() override;
  int32_t ParseRecord() override;

  // The state lines are built from, for tests and tools.
  int RecordType() const { return recordType_; }
  int32_t PayloadLength() const { return payloadLength_; }
  bool HaveRecord() const { return haveRecord_; }
  uint16_t ChannelNumber() const { return channelNumber_; }
  const std::array<int16_t, kChannelPoints>& ChannelSpectrum() const { return channelSpectrum_; }
  const std::array<int16_t, kSweepPoints>& FullSpectrum() const { return fullSpectrum_; }
  const std::string& MarkerText() const { return markerText_; }
  const StampRecord& Stamp() const { return stamp_; }
  // Entry n, 1 to 16.
  const ApRecord& Ap(int n) const { return apTable_[static_cast<size_t>(n - 1)]; }
  // What the record folded last set, and the entry it filled (0 when none).
  uint32_t Set() const { return set_; }
  int FilledEntry() const { return filledEntry_; }

 protected:
  void WriteValues(TextValues& out, int type) override;
  void WriteValues(CellValues& out, int type) override;

 private:
  // The access-point table: a line per known access point, each with the current values of
  // every other type.
  int EntryType() const override { return kApType; }
  int EntryCount() const override { return kApEntries; }
  bool ShowEntry(int n) override {
    if (Ap(n).frequency == 0) return false;
    currentEntry_ = n;
    return true;
  }
  template <class Out>
  void Values(Out& out, int type);
  // The GPS time once a message came, else the stamp of the record.
  ObservedTime TimeNow() const;
  // The stamp of the record, the receiver's clock.
  ObservedTime ClockNow() const;
  // Decodes the record in `payload_` into the state below and `set_`; returns its RecordKind.
  int32_t Fold();
  int32_t ParseKeyed();
  int32_t ParseChannelSpectrum();
  int32_t ParseFullSpectrumChunk();
  // The observations of the record folded last, from the decoded state and `set_` alone.
  void Report();
  void ReportSweep(int channel, std::span<const int16_t> levels, const ObservedTime& time);
  template <class Out>
  void AppendApFields(Out& out, const ApRecord& ap);
  template <class Out>
  void AppendLevels(Out& out, int field, const int16_t* levels, int count);

  // Payload bytes any record type reads; the bytes past a short record's end read as zero.
  static constexpr size_t kPayloadUsed = 256;

  // Framing buffers: the marker of the record in progress, and the body of the last one.
  std::array<uint8_t, kMaxRequest> scratch_{};
  std::array<uint8_t, kMaxRequest> payload_{};
  int32_t payloadLength_ = 0;
  uint8_t recordType_ = 0;
  bool haveRecord_ = false;

  uint32_t set_ = 0;
  int filledEntry_ = 0;
  StampRecord stamp_;
  std::string markerText_;
  // The channel the spectra belong to, as the last keyed record set it.
  uint16_t channelNumber_ = 36;
  std::array<ApRecord, kApEntries> apTable_{};
  std::array<int16_t, kChannelPoints> channelSpectrum_{};
  std::array<int16_t, kSweepPoints> fullSpectrum_{};
  // Entry whose fields the AP type writes in the line being built.
  int currentEntry_ = 0;
  uint64_t gpsGenerationAtStart_ = gps.Generation();
};

}  // namespace orvane::vta
