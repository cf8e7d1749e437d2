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

}  // namespace

VTA::VTA(std::string name) : Product(std::move(name)) {
  FillTypes(kTypes);
  // Clock and GPS records only update the state the other types' lines carry.
  SetLineTypes({kFullSpectrumType, kChannelSpectrumType, kApType});
  markerText_.reserve(kMaxMarker);
}

int16_t VTA::ApFrequency(int n) const {
  return GetLeS16(ApEntry(n) + ap_entry::kFrequency);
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
    std::copy(std::begin(stamp), std::end(stamp), rtc_.begin());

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
  if (!haveRecord_) return kStateOnly;
  switch (recordType_) {
    case 4:
      return ParseKeyed();
    case 7:
      return ParseChannelSpectrum();
    case 8:
      return ParseFullSpectrumChunk();
    case 10:
      gps.Decode(payload_.data());
      return kStateOnly;
    default:
      // Texts (types 1 and 2) and types this unit never uses change nothing.
      return kStateOnly;
  }
}

int32_t VTA::ParseKeyed() {
  const uint8_t* p = payload_.data();
  uint32_t key = GetLeU32(p + 2);
  if (key == kChannelKey) {
    channelNumber_ = GetLeU16(p + 12);
    return kStateOnly;
  }
  uint32_t entry = key >> 24;
  if ((key & 0x00FFFFFFu) != kApKeyLow || entry < 1 || entry > kApEntries) return kStateOnly;
  std::memcpy(apTable_[entry - 1].data(), p + 12, kApEntryBytes);
  // An entry with frequency 0 has just been emptied: nothing new to report.
  if (ApFrequency(static_cast<int>(entry)) == 0) return kStateOnly;
  if (observer_) [[unlikely]]
    ReportSighting(ApEntry(static_cast<int>(entry)));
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
  if (observer_) [[unlikely]]
    ReportSweep(channelNumber_, channelSpectrum_);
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
  if (observer_) [[unlikely]]
    ReportSweep(0, fullSpectrum_);
  return LineFor(kFullSpectrumType);
}

ObservedTime VTA::TimeNow() const {
  if (gps.Generation() != gpsGenerationAtStart_) return GpsTime();
  return ObservedTime::Of(ObservedTime::Source::kReceiverClock, 2000 + rtc_[2], rtc_[1], rtc_[0],
                          rtc_[3], rtc_[4], rtc_[5]);
}

void VTA::ReportSighting(const uint8_t* entry) {
  ApSighting s;
  s.bssid = MacAddress::At(entry + ap_entry::kAddress);
  const size_t length = std::min<size_t>(entry[ap_entry::kSsidLength], ap_entry::kSsidMax);
  s.ssid = CText(entry + ap_entry::kSsid, length);
  s.hasSsid = true;
  s.channel = (GetLeS16(entry + ap_entry::kFrequency) - 5000) / 5;
  s.hasRssi = true;
  s.rssi = static_cast<int8_t>(entry[ap_entry::kRssi]);
  s.time = TimeNow();
  observer_->Sighting(s);
}

void VTA::ReportSweep(int channel, std::span<const int16_t> levels) {
  std::array<double, kSweepPoints> dbm{};
  const size_t n = std::min(levels.size(), dbm.size());
  for (size_t i = 0; i < n; ++i) dbm[i] = levels[i];
  observer_->Sweep(
      {.channel = channel, .levels = std::span<const double>(dbm.data(), n), .time = TimeNow()});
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
void VTA::AppendApFields(Out& out, const uint8_t* entry) {
  const int frequency = GetLeS16(entry + ap_entry::kFrequency);
  out.Integer(ap_sta::kChannel, (frequency - 5000) / 5);
  out.TextBy(ap_sta::kAddress, [entry](std::string& s) {
    for (size_t i = 0; i < 6; ++i) {
      if (i) s.push_back('-');
      AppendHexByte(s, entry[ap_entry::kAddress + i]);
    }
  });
  out.TextBy(ap_sta::kSsid, [entry](std::string& s) {
    const size_t length = std::min<size_t>(entry[ap_entry::kSsidLength], ap_entry::kSsidMax);
    AppendPaddedLeft(s, CText(entry + ap_entry::kSsid, length), 32);
  });
  out.Integer(ap_sta::kRssi, static_cast<int8_t>(entry[ap_entry::kRssi]));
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
      if (currentEntry_ >= 1) AppendApFields(out, ApEntry(currentEntry_));
      break;
    case kRtcType: {
      auto twoDigits = [&](int field, int value) {
        out.Integer(field, value, [value](std::string& s) { AppendIntZeroWidth(s, value, 2); });
      };
      twoDigits(rtc::kMonth, rtc_[1]);
      twoDigits(rtc::kDay, rtc_[0]);
      const int year = 2000 + rtc_[2];
      out.Integer(rtc::kYear, year, [year](std::string& s) { AppendIntZeroWidth(s, year, 4); });
      // The hour alone is unpadded (9, not 09): converted files have always had it so.
      out.Unsigned(rtc::kHour, rtc_[3]);
      twoDigits(rtc::kMinutes, rtc_[4]);
      twoDigits(rtc::kSeconds, rtc_[5]);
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
