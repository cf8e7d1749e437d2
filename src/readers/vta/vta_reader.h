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

namespace orvane::vta {

inline constexpr uint8_t kSyncByte = 0x58;
// Neither a marker nor a body is read in one request larger than this.
inline constexpr size_t kMaxRequest = 4096;
inline constexpr size_t kMaxMarker = 511;
inline constexpr size_t kApEntryBytes = 58;
inline constexpr int kApEntries = 16;
inline constexpr int kChunkPoints = 32;
inline constexpr uint32_t kChannelKey = 0x07000017;
inline constexpr uint32_t kApKeyLow = 0x0000001C;

// Offsets inside a 58-byte access-point entry.
namespace ap_entry {
inline constexpr size_t kAddress = 0;
inline constexpr size_t kRssi = 13;
inline constexpr size_t kSsidLength = 14;
inline constexpr size_t kSsid = 15;
inline constexpr size_t kSsidMax = 32;
inline constexpr size_t kFrequency = 48;
}  // namespace ap_entry

class VTA : public Product {
 public:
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
  const std::array<uint8_t, 6>& Rtc() const { return rtc_; }
  // Entry n, 1 to 16, as received.
  const uint8_t* ApEntry(int n) const { return apTable_[static_cast<size_t>(n - 1)].data(); }
  int16_t ApFrequency(int n) const;

 protected:
  void WriteValues(TextValues& out, int type) override;
  void WriteValues(CellValues& out, int type) override;

 private:
  // The access-point table: a line per known access point, each with the current values of
  // every other type.
  int EntryType() const override { return kApType; }
  int EntryCount() const override { return kApEntries; }
  bool ShowEntry(int n) override {
    if (ApFrequency(n) == 0) return false;
    currentEntry_ = n;
    return true;
  }
  template <class Out>
  void Values(Out& out, int type);
  // The GPS time once a message came, else the stamp of the record.
  ObservedTime TimeNow() const;
  void ReportSighting(const uint8_t* entry);
  void ReportSweep(int channel, std::span<const int16_t> levels);
  int32_t ParseKeyed();
  int32_t ParseChannelSpectrum();
  int32_t ParseFullSpectrumChunk();
  template <class Out>
  void AppendApFields(Out& out, const uint8_t* entry);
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

  std::array<uint8_t, 6> rtc_{};  // day, month, year - 2000, hour, minute, second
  std::string markerText_;
  uint16_t channelNumber_ = 36;
  std::array<std::array<uint8_t, kApEntryBytes>, kApEntries> apTable_{};
  std::array<int16_t, kChannelPoints> channelSpectrum_{};
  std::array<int16_t, kSweepPoints> fullSpectrum_{};
  // Entry whose fields the AP type writes in the line being built.
  int currentEntry_ = 0;
  uint64_t gpsGenerationAtStart_ = gps.Generation();
};

}  // namespace orvane::vta
