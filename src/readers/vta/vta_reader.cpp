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
  bool report = Active().IsSelected(kApType) && ApFrequency(static_cast<int>(entry)) != 0;
  return report ? kDataLine : kStateOnly;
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
  return Active().IsSelected(kChannelSpectrumType) ? kDataLine : kStateOnly;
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
  return Active().IsSelected(kFullSpectrumType) ? kDataLine : kStateOnly;
}

const std::string& VTA::FormatRecord() {
  if (!Active().IsSelected(kApType)) {
    return Walk([this](int type) { AppendTypeValues(type); });
  }
  // One line per known access point, each with the current values of every other type; no
  // line at all while the table is empty.
  ClearLine();
  for (int n = 1; n <= kApEntries; ++n) {
    if (ApFrequency(n) == 0) continue;
    currentEntry_ = n;
    WalkAppend([this](int type) { AppendTypeValues(type); });
  }
  return line;
}

void VTA::AppendLevels(int type, int field, const int16_t* levels, int count) {
  // Levels are whole numbers from -2048 to 2047, so their fixed-point text (six significant
  // digits, two decimals) is always the integer and ".00"; written directly, the hundreds of
  // values on every line cost a fraction of the general conversion.
  AppendSeries<kMaxLevelText>(type, field, count, [levels](char* p, int i) {
    p = PutSigned32(p, levels[i]);
    std::memcpy(p, ".00", 3);
    return p + 3;
  });
}

void VTA::AppendApFields(const uint8_t* entry) {
  const int t = kApType;
  if (FieldOn(t, ap_sta::kChannel)) {
    int frequency = GetLeS16(entry + ap_entry::kFrequency);
    AppendSigned(line, (frequency - 5000) / 5);
    EndField();
  }
  if (FieldOn(t, ap_sta::kAddress)) {
    for (size_t i = 0; i < 6; ++i) {
      if (i) line.push_back('-');
      AppendHexByte(line, entry[ap_entry::kAddress + i]);
    }
    EndField();
  }
  if (FieldOn(t, ap_sta::kSsid)) {
    size_t length = std::min<size_t>(entry[ap_entry::kSsidLength], ap_entry::kSsidMax);
    AppendPaddedLeft(line, CText(entry + ap_entry::kSsid, length), 32);
    EndField();
  }
  if (FieldOn(t, ap_sta::kRssi)) {
    AppendSigned(line, static_cast<int8_t>(entry[ap_entry::kRssi]));
    EndField();
  }
}

void VTA::AppendTypeValues(int type) {
  switch (type) {
    case kFullSpectrumType:
      AppendLevels(type, full_spectrum::kLevels, fullSpectrum_.data(), kSweepPoints);
      break;
    case kChannelSpectrumType:
      if (FieldOn(type, channel_spectrum::kChannel)) {
        AppendUnsigned(line, channelNumber_);
        EndField();
      }
      AppendLevels(type, channel_spectrum::kLevels, channelSpectrum_.data(), kChannelPoints);
      break;
    case kApType:
      if (currentEntry_ >= 1) AppendApFields(ApEntry(currentEntry_));
      break;
    case kRtcType: {
      auto twoDigits = [&](int field, int value) {
        if (!FieldOn(type, field)) return;
        AppendIntZeroWidth(line, value, 2);
        EndField();
      };
      twoDigits(rtc::kMonth, rtc_[1]);
      twoDigits(rtc::kDay, rtc_[0]);
      if (FieldOn(type, rtc::kYear)) {
        AppendIntZeroWidth(line, 2000 + rtc_[2], 4);
        EndField();
      }
      // The hour alone is unpadded (9, not 09): converted files have always had it so.
      if (FieldOn(type, rtc::kHour)) {
        AppendUnsigned(line, rtc_[3]);
        EndField();
      }
      twoDigits(rtc::kMinutes, rtc_[4]);
      twoDigits(rtc::kSeconds, rtc_[5]);
      if (FieldOn(type, rtc::kMarker)) {
        AppendPaddedRight(line, markerText_, 64);
        EndField();
      }
      break;
    }
    case kGpsTypeIndex:
      AppendGpsFields(type);
      break;
    default:
      break;
  }
}

}  // namespace orvane::vta
