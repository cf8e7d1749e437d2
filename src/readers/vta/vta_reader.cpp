#include "readers/vta/vta_reader.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"

namespace orvane::vta {

namespace {

// A search through a very long run of bytes without a sync hands back its count before the
// 32-bit result could overflow; the next call simply carries the search on. The count is
// returned only between two sync candidates, so no sync is ever split by it.
constexpr int64_t kCountLimit = int64_t{1} << 30;

// The longest text of a 16-bit level: "-32768.00".
constexpr size_t kMaxLevelText = 9;

// A keyed record: a sub-record counter, the 32-bit key and the value at byte 12. One key sets
// the channel the spectra belong to; keys whose low bytes are kApKeyLow fill the access-point
// entry their top byte names.
constexpr size_t kKey = 2;
constexpr size_t kKeyedValue = 12;
constexpr uint32_t kChannelKey = 0x07000017;
constexpr uint32_t kApKeyLow = 0x0000001C;

// Offsets inside a 58-byte access-point entry.
constexpr size_t kEntryAddress = 0;
constexpr size_t kEntryRssi = 13;
constexpr size_t kEntrySsidLength = 14;
constexpr size_t kEntrySsid = 15;
constexpr size_t kEntryFrequency = 48;

}  // namespace

VTA::VTA(std::string name) : Product(std::move(name)) {
  FillTypes(kTypes);
  // Clock and GPS records only update the state the other types' lines carry.
  SetLineTypes({kFullSpectrumType, kChannelSpectrumType, kApType});
  markerText_.reserve(kMaxMarker);
}

int32_t VTA::ReadRecord() {
  haveRecord_ = false;
  int64_t count = 0;
  // Each field is one request of exactly its size. A request that delivers nothing ends the
  // stream; one that delivers fewer bytes than asked (the file ends inside it) or a length out
  // of range sends the search back to the sync, starting with the next unread byte.
  auto request = [&](uint8_t* dst, size_t n, bool& ended) {
    size_t got = fileHandle.Read(dst, n);
    count += static_cast<int64_t>(got);
    ended = got == 0;
    return got == n;
  };
  for (;;) {
    // The sync: three 'X' in a row. A byte that breaks the run is not looked at again, which
    // costs nothing since it is not an 'X'.
    int matched = 0;
    while (matched < 3) {
      if (matched == 0) {
        if (count >= kCountLimit) return static_cast<int32_t>(count);
        size_t available = 0;
        const uint8_t* p = fileHandle.Buffered(available);
        if (available == 0) {
          if (!fileHandle.Fill()) return 0;
          p = fileHandle.Buffered(available);
        }
        const void* x = std::memchr(p, kSyncByte, available);
        size_t skip = x ? static_cast<size_t>(static_cast<const uint8_t*>(x) - p) + 1 : available;
        fileHandle.Consume(skip);
        count += static_cast<int64_t>(skip);
        if (x) matched = 1;
        continue;
      }
      uint8_t b = 0;
      if (!fileHandle.ReadByte(b)) return 0;
      ++count;
      matched = b == kSyncByte ? matched + 1 : 0;
    }

    bool ended = false;
    uint8_t stamp[6];
    if (!request(stamp, sizeof stamp, ended)) {
      if (ended) return 0;
      continue;
    }
    stamp_ = {.day = stamp[0],
              .month = stamp[1],
              .year = stamp[2],
              .hour = stamp[3],
              .minute = stamp[4],
              .second = stamp[5]};

    uint8_t length[2];
    if (!request(length, 2, ended)) {
      if (ended) return 0;
      continue;
    }
    uint16_t markerLength = GetLeU16(length);
    if (markerLength > kMaxRequest) continue;
    if (markerLength != 0) {
      if (!request(scratch_.data(), markerLength, ended)) {
        if (ended) return 0;
        continue;
      }
      // The marker is kept to its first 511 characters; the output shows at most 64 anyway.
      markerText_.assign(CText(scratch_.data(), std::min<size_t>(markerLength, kMaxMarker)));
    }

    if (!request(length, 2, ended)) {
      if (ended) return 0;
      continue;
    }
    // The body length counts the type byte; 0 wraps to 65535 and is refused below like any
    // other oversized body, 1 leaves no payload and drops the record.
    uint16_t bodyLength = static_cast<uint16_t>(GetLeU16(length) - 1);
    uint8_t type = 0;
    if (!fileHandle.ReadByte(type)) return 0;
    ++count;
    if (bodyLength == 0 || bodyLength > kMaxRequest) continue;
    if (!request(payload_.data(), bodyLength, ended)) {
      if (ended) return 0;
      continue;
    }
    recordType_ = type;
    payloadLength_ = bodyLength;
    // A record shorter than its type's layout reads zeros past its end, never bytes left over
    // from an earlier record.
    if (bodyLength < kPayloadUsed) {
      std::memset(payload_.data() + bodyLength, 0, kPayloadUsed - bodyLength);
    }
    haveRecord_ = true;
    return static_cast<int32_t>(count);
  }
}

int32_t VTA::ParseRecord() {
  set_ = 0;
  filledEntry_ = 0;
  if (!haveRecord_) return kStateOnly;
  // Every record opens with the stamp (and maybe a marker) the clock type shows.
  set_ = TypeBit(kRtcType);
  const int32_t kind = Fold();
  if (observer_) [[unlikely]]
    Report();
  return kind;
}

int32_t VTA::Fold() {
  switch (recordType_) {
    case kKeyedRecord:
      return ParseKeyed();
    case kChannelSpectrumRecord:
      return ParseChannelSpectrum();
    case kSweepChunkRecord:
      return ParseFullSpectrumChunk();
    case kGpsRecord:
      gps.Decode(payload_.data());
      set_ |= TypeBit(kGpsTypeIndex);
      return kStateOnly;
    default:
      // Texts (types 1 and 2) and types this unit never uses change nothing.
      return kStateOnly;
  }
}

int32_t VTA::ParseKeyed() {
  const uint8_t* p = payload_.data();
  uint32_t key = GetLeU32(p + kKey);
  if (key == kChannelKey) {
    channelNumber_ = GetLeU16(p + kKeyedValue);
    return kStateOnly;
  }
  uint32_t entry = key >> 24;
  if ((key & 0x00FFFFFFu) != kApKeyLow || entry < 1 || entry > kApEntries) return kStateOnly;
  const uint8_t* e = p + kKeyedValue;
  ApRecord& ap = apTable_[entry - 1];
  ap.address = MacAddress::At(e + kEntryAddress);
  ap.rssi = static_cast<int8_t>(e[kEntryRssi]);
  const std::string_view ssid =
      CText(e + kEntrySsid, std::min<size_t>(e[kEntrySsidLength], ap.ssid.size()));
  std::memcpy(ap.ssid.data(), ssid.data(), ssid.size());
  ap.ssidLength = static_cast<uint8_t>(ssid.size());
  ap.frequency = GetLeS16(e + kEntryFrequency);
  // An entry with frequency 0 has just been emptied: nothing new to report.
  if (ap.frequency == 0) return kStateOnly;
  filledEntry_ = static_cast<int>(entry);
  set_ |= TypeBit(kApType);
  return LineFor(kApType);
}

namespace {

// The levels arrive in 1/16 units; below channel 52 the radio delivers the first 32 points of
// a channel in reverse order.
void TakeLevels(const uint8_t* p, int count, uint16_t channel, int16_t* out) {
  int16_t raw[kChannelPoints];
  for (int i = 0; i < count; ++i) raw[i] = GetLeS16(p + 2 * i);
  if (channel < 52) std::reverse(raw, raw + kChunkPoints);
  // Integer division truncates toward zero: -15 gives 0, -1365 gives -85.
  for (int i = 0; i < count; ++i) out[i] = static_cast<int16_t>(raw[i] / 16);
}

}  // namespace

int32_t VTA::ParseChannelSpectrum() {
  TakeLevels(payload_.data(), kChannelPoints, channelNumber_, channelSpectrum_.data());
  set_ |= TypeBit(kChannelSpectrumType);
  return LineFor(kChannelSpectrumType);
}

int32_t VTA::ParseFullSpectrumChunk() {
  // A chunk belongs to one of the sweep's channels 36, 40, ..., 64; for any other channel it
  // has no place in the sweep and is dropped.
  if (channelNumber_ < 36 || channelNumber_ > 64 || (channelNumber_ - 36) % 4 != 0) {
    return kStateOnly;
  }
  size_t base = static_cast<size_t>(channelNumber_ - 36) * 8;
  TakeLevels(payload_.data(), kChunkPoints, channelNumber_, fullSpectrum_.data() + base);
  if (channelNumber_ != 64) return kStateOnly;
  // Channel 64 closes the sweep; the next chunk starts the next one.
  channelNumber_ = 36;
  set_ |= TypeBit(kFullSpectrumType);
  return LineFor(kFullSpectrumType);
}

ObservedTime VTA::ClockNow() const {
  return ObservedTime::Of(ObservedTime::Source::kReceiverClock, 2000 + stamp_.year, stamp_.month,
                          stamp_.day, stamp_.hour, stamp_.minute, stamp_.second);
}

ObservedTime VTA::TimeNow() const {
  if (gps.Generation() != gpsGenerationAtStart_) return GpsTime();
  return ClockNow();
}

void VTA::Report() {
  // A record without a marker of its own keeps the one in effect: every record carries it.
  if (!markerText_.empty()) {
    observer_->Marker({.value = markerText_, .clock = ClockNow()});
  }
  if (!(set_ & (TypeBit(kApType) | TypeBit(kChannelSpectrumType) | TypeBit(kFullSpectrumType)))) {
    return;
  }
  const ObservedTime time = TimeNow();
  if (RecordSet(kApType)) {
    const ApRecord& ap = Ap(filledEntry_);
    ApSighting s;
    s.bssid = ap.address;
    s.ssid = ap.Ssid();
    s.hasSsid = true;
    s.channel = ap.Channel();
    s.hasRssi = true;
    s.rssi = ap.rssi;
    s.time = time;
    s.clock = ClockNow();
    observer_->Sighting(s);
  }
  if (RecordSet(kChannelSpectrumType)) ReportSweep(channelNumber_, channelSpectrum_, time);
  // A sweep over the whole band.
  if (RecordSet(kFullSpectrumType)) ReportSweep(0, fullSpectrum_, time);
}

void VTA::ReportSweep(int channel, std::span<const int16_t> levels, const ObservedTime& time) {
  std::array<double, kSweepPoints> dbm{};
  const size_t n = std::min(levels.size(), dbm.size());
  for (size_t i = 0; i < n; ++i) dbm[i] = levels[i];
  observer_->Sweep({.channel = channel,
                    .levels = std::span<const double>(dbm.data(), n),
                    .time = time,
                    .clock = ClockNow()});
}

template <class Out>
void VTA::AppendLevels(Out& out, int field, const int16_t* levels, int count) {
  // Levels are whole numbers from -2048 to 2047, so their fixed-point text (six significant
  // digits, two decimals) is always the integer and ".00"; written directly, the hundreds of
  // values on every line cost a fraction of the general conversion.
  out.template Series<kMaxLevelText>(field, count, [levels](char* p, int i) {
    p = PutSigned32(p, levels[i]);
    std::memcpy(p, ".00", 3);
    return p + 3;
  });
}

template <class Out>
void VTA::AppendApFields(Out& out, const ApRecord& ap) {
  out.Integer(ap_sta::kChannel, ap.Channel());
  out.TextBy(ap_sta::kAddress, [&ap](std::string& s) {
    for (size_t i = 0; i < MacAddress::kSize; ++i) {
      if (i) s.push_back('-');
      AppendHexByte(s, ap.address[i]);
    }
  });
  out.TextBy(ap_sta::kSsid, [&ap](std::string& s) { AppendPaddedLeft(s, ap.Ssid(), 32); });
  out.Integer(ap_sta::kRssi, ap.rssi);
}

template <class Out>
void VTA::Values(Out& out, int type) {
  switch (type) {
    case kFullSpectrumType:
      AppendLevels(out, full_spectrum::kLevels, fullSpectrum_.data(), kSweepPoints);
      break;
    case kChannelSpectrumType:
      out.Unsigned(channel_spectrum::kChannel, channelNumber_);
      AppendLevels(out, channel_spectrum::kLevels, channelSpectrum_.data(), kChannelPoints);
      break;
    case kApType:
      if (currentEntry_ >= 1) AppendApFields(out, Ap(currentEntry_));
      break;
    case kRtcType: {
      auto twoDigits = [&](int field, int value) {
        out.Integer(field, value, [value](std::string& s) { AppendIntZeroWidth(s, value, 2); });
      };
      twoDigits(rtc::kMonth, stamp_.month);
      twoDigits(rtc::kDay, stamp_.day);
      const int year = 2000 + stamp_.year;
      out.Integer(rtc::kYear, year, [year](std::string& s) { AppendIntZeroWidth(s, year, 4); });
      // The hour alone is unpadded (9, not 09): converted files have always had it so.
      out.Unsigned(rtc::kHour, stamp_.hour);
      twoDigits(rtc::kMinutes, stamp_.minute);
      twoDigits(rtc::kSeconds, stamp_.second);
      out.TextBy(rtc::kMarker, [this](std::string& s) { AppendPaddedRight(s, markerText_, 64); });
      break;
    }
    case kGpsTypeIndex:
      AppendGpsFields(out, type);
      break;
    default:
      break;
  }
}

void VTA::WriteValues(TextValues& out, int type) {
  Values(out, type);
}

void VTA::WriteValues(CellValues& out, int type) {
  Values(out, type);
}

}  // namespace orvane::vta
