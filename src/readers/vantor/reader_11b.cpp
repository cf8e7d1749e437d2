#include "readers/vantor/reader_11b.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"

namespace orvane::vantor {

const std::array<std::string_view, 4> frameTypeNames = {"Management", "Control", "Data",
                                                        "Reserved"};

const std::array<std::string_view, 64> frameSubtypeNames = {
    // Management
    "Association Request", "Association Response", "Reassociation Request",
    "Reassociation Response", "Probe Request", "Probe Response", "Reserved", "Reserved", "Beacon",
    "ATIM", "Disassociation", "Authentication", "Deauthentication", "Reserved", "Reserved",
    "Reserved",
    // Control
    "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved",
    "Reserved", "Reserved", "PS Poll", "RTS", "CTS", "ACK", "CF-End", "CF-End + CF-ACK",
    // Data
    "Data", "Data + CF-ACK", "Data + CF-Poll", "Data + CF-ACK + CF-Poll", "NULL", "CF-ACK",
    "CF-Poll", "CF-ACK + CF-Poll", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved",
    "Reserved", "Reserved", "Reserved",
    // Reserved frame type
    "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved",
    "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved"};

std::string_view RateText(uint8_t code) {
  switch (code) {
    case 10:
      return "1   Mb";
    case 20:
      return "2   Mb";
    case 55:
      return "5.5 Mb";
    case 110:
      return "11  Mb";
    default:
      return "      ";
  }
}

template <class Out>
void Reader11b::AppendLevels(Out& out, int field, const uint8_t* levels, int count) {
  out.template Series<kMaxLevel16Text>(
      field, count, [levels](char* p, int i) { return PutLevel256(p, GetLeS16(levels + 2 * i)); });
}

void Reader11b::ReportSweep(int channel, const uint8_t* levels, int count) {
  std::array<double, kFullSpectrumValues> dbm{};
  const int n = std::min(count, kFullSpectrumValues);
  for (int i = 0; i < n; ++i) dbm[static_cast<size_t>(i)] = GetLeS16(levels + 2 * i) / 256.0;
  observer_->Sweep({.channel = channel,
                    .levels = std::span<const double>(dbm.data(), static_cast<size_t>(n)),
                    .time = TimeNow()});
}

ObservedTime Reader11b::TimeNow() const {
  ObservedTime t;
  if (gps.Generation() != gpsGenerationAtStart) {
    t = GpsTime();
  } else if (clockSeen) {
    t = ObservedTime::Of(ObservedTime::Source::kReceiverClock, 2000 + clockBytes[rtc::kYear],
                         clockBytes[rtc::kMonth], clockBytes[rtc::kDay], clockBytes[rtc::kHour],
                         clockBytes[rtc::kMinutes], clockBytes[rtc::kSeconds]);
  }
  return t;
}

namespace {

// Offsets inside a capture record.
constexpr size_t kCaptureChannel = 0;
constexpr size_t kCaptureRssi = 1;
constexpr size_t kCaptureMultipath = 2;
constexpr size_t kCaptureGood = 90;
constexpr size_t kCaptureLength = 91;
// The first frame-control byte: four bytes of receiver data precede the 802.11 header.
constexpr size_t kCaptureFrameControl = kCaptureHeaderSize + 4;

// Offsets inside the captured frame.
constexpr size_t kFrameRate = 0;
constexpr size_t kFrameAddress2 = 14;
constexpr size_t kFrameCapability = 38;
constexpr size_t kFrameElements = 40;
constexpr uint8_t kPrivacyBit = 0x10;
// The capability's first bits: sent by an access point, or by a station of an ad hoc network.
constexpr uint8_t kEssBit = 0x01;
constexpr uint8_t kIbssBit = 0x02;
// The bytes of a data frame that any field reads: the rate and the second address.
constexpr size_t kDataFrameHeaderRead = kFrameAddress2 + 6;

// The element walk looks at no more than this many bytes of a frame.
constexpr int32_t kElementWindow = 2048;

}  // namespace

Reader11b::Reader11b(std::string fileName) : Product(std::move(fileName)) {
  FillTypes(kTypes);
  // Clock and GPS records only update the state the other types' lines carry.
  SetLineTypes({kFullSpectrumType, kChannelSpectrumType, kApStaType});
  gpsGenerationAtStart = gps.Generation();
}

void Reader11b::CommitPayload(uint8_t type, size_t length) {
  MarkPayloadWritten(length);
  if (payloadDirty > length) {
    std::memset(payload.data() + length, 0, payloadDirty - length);
  }
  payloadDirty = length;
  recordType = type;
  payloadLength = static_cast<int32_t>(length);
  recordPending = true;
}

int32_t Reader11b::ParseRecord() {
  if (!recordPending) return kStateOnly;
  recordPending = false;
  const uint8_t* p = payload.data();
  switch (recordType) {
    case kTextRecord1:
      std::memcpy(text1.data(), p, 8);
      text1[8] = 0;
      return kStateOnly;
    case kTextRecord2:
      std::memcpy(text2.data(), p, 8);
      text2[8] = 0;
      return kStateOnly;
    case kValueRecord4:
    case kValueRecord11:
      previousValue = value;
      value = p[0];
      return kStateOnly;
    case kChannelSpectrumRecord:
      std::memcpy(channelSpectrum.data(), p, kChannelSpectrumSize);
      if (observer_) [[unlikely]]
        ReportSweep(channelSpectrum[0], channelSpectrum.data() + 2, kChannelSpectrumValues);
      return LineFor(kChannelSpectrumType);
    case kCaptureRecord:
      return ParseCapture();
    case kGpsRecord7:
    case kGpsRecord13:
      gps.Decode(p);
      return kStateOnly;
    case kBeaconRecord9:
      DecodeApFrame();
      return ApStaLine(true);
    case kBeaconRecord10:
      return ParseType10();
    case kFullSpectrumRecord:
      std::memcpy(fullSpectrumBytes.data(), p, fullSpectrumBytes.size());
      if (observer_) [[unlikely]]
        ReportSweep(0, fullSpectrumBytes.data(), kFullSpectrumValues);
      return LineFor(kFullSpectrumType);
    case kClockRecord:
      std::memcpy(clockBytes.data(), p, kClockSize);
      clockSeen = true;
      return kStateOnly;
    default:
      OnUnlistedType();
      return kStateOnly;
  }
}

int32_t Reader11b::ParseType10() {
  DecodeApFrame();
  return ApStaLine(true);
}

void Reader11b::ReportFrame() {
  // Four bytes of the receiver's own precede the 802.11 frame; the first is the rate.
  const size_t captured = CapturedFrameLength();
  const uint8_t* frame = payload.data() + kCaptureHeaderSize;
  observer_->Frame({.bytes = captured > 4 ? std::span<const uint8_t>(frame + 4, captured - 4)
                                          : std::span<const uint8_t>(),
                    .rate = captured > 0 ? frame[0] : 0,
                    .channel = payload[kCaptureChannel],
                    .rssi = static_cast<int8_t>(payload[kCaptureRssi]),
                    .good = payload[kCaptureGood] != 0,
                    .time = TimeNow()});
}

int32_t Reader11b::ApStaLine(bool beacon) {
  if (observer_) [[unlikely]] {
    ReportFrame();
    if (beacon && goodFrame) {
      ApSighting s;
      s.bssid = MacAddress::At(apFrame.data() + kFrameAddress2);
      s.ssid = CText(apSsid.data(), 32);
      s.hasSsid = true;
      s.channel = apChannel;
      s.hasRssi = true;
      s.rssi = apRssi;
      s.privacy = wepFlag ? Privacy::kEncrypted : Privacy::kOpen;
      const uint8_t capability = apFrame[kFrameCapability];
      s.kind = capability & kEssBit    ? BssKind::kInfrastructure
               : capability & kIbssBit ? BssKind::kAdHoc
                                       : BssKind::kUnknown;
      s.time = TimeNow();
      observer_->Sighting(s);
    }
  }
  return goodFrame ? LineFor(kApStaType) : kStateOnly;
}

void Reader11b::SetFrameTypeFromPayload() {
  uint8_t fc = payload[kCaptureFrameControl];
  frameType = (fc >> 2) & 3;
  frameSubtype = fc >> 4;
}

int32_t Reader11b::ParseCapture() {
  SetFrameTypeFromPayload();
  switch (frameType) {
    case 0:
      if (frameSubtype == 8) DecodeApFrame();
      return ApStaLine(frameSubtype == 8);
    case 2:
      DecodeDataFrame();
      return ApStaLine(false);
    default:
      if (observer_) [[unlikely]]
        ReportFrame();
      return kStateOnly;
  }
}

size_t Reader11b::CapturedFrameLength() const {
  size_t announced = GetLeU16(payload.data() + kCaptureLength);
  size_t present = payloadLength > static_cast<int32_t>(kCaptureHeaderSize)
                       ? static_cast<size_t>(payloadLength) - kCaptureHeaderSize
                       : 0;
  return std::min(announced, present);
}

void Reader11b::SetMacText(const uint8_t* frame) {
  for (size_t i = 0; i < 6; ++i) {
    const size_t b = frame[kFrameAddress2 + i];
    apMacText[2 * i] = kHexPairs[2 * b];
    apMacText[2 * i + 1] = kHexPairs[2 * b + 1];
  }
  apMacLength = 12;
}

void Reader11b::DecodeApFrame() {
  const uint8_t* p = payload.data();
  size_t n = CapturedFrameLength();
  size_t copy = std::min(n, kApFrameCopySize);
  std::memcpy(apFrame.data(), p + kCaptureHeaderSize, copy);
  // Only what earlier frames left past this one needs clearing: beacons are short and the copy
  // is over two kilobytes.
  if (apFrameDirty > copy) std::memset(apFrame.data() + copy, 0, apFrameDirty - copy);
  apFrameDirty = copy;
  goodFrame = p[kCaptureGood] != 0;
  apSsid.fill(0);
  ReadElements(apFrame.data() + kFrameElements, static_cast<int32_t>(n) - 40);
  SetMacText(apFrame.data());
  apRssi = static_cast<int8_t>(p[kCaptureRssi]);
  wepFlag = (apFrame[kFrameCapability] & kPrivacyBit) != 0;
  for (size_t i = 0; i < kMultipathValues; ++i) {
    multipath[i] = GetLeU16(p + kCaptureMultipath + 2 * i);
  }
  SetRateText(apFrame[kFrameRate]);
}

void Reader11b::DecodeDataFrame() {
  const uint8_t* p = payload.data();
  apSsid.fill(0);
  // A data frame gives only its rate and second address, both in the first bytes: those are
  // copied, with zeros past the captured length.
  std::array<uint8_t, kDataFrameHeaderRead> header{};
  std::memcpy(header.data(), p + kCaptureHeaderSize,
              std::min(CapturedFrameLength(), header.size()));
  goodFrame = p[kCaptureGood] != 0;
  SetMacText(header.data());
  apChannel = p[kCaptureChannel];
  apRssi = static_cast<int8_t>(p[kCaptureRssi]);
  wepFlag = false;
  for (size_t i = 0; i < kMultipathValues; ++i) {
    multipath[i] = GetLeU16(p + kCaptureMultipath + 2 * i);
  }
  SetRateText(header[kFrameRate]);
}

void Reader11b::ReadElements(const uint8_t* bytes, int32_t length) {
  // The walk's bounds (a 2048-byte window and the stops at 2047) are those the receiver's own
  // tools used; they also keep every read inside the frame copy. An element whose body would
  // run past the captured frame is cut and so not trusted.
  const int32_t window = length < 0 ? 0 : std::min(length, kElementWindow);
  int32_t p = 0;
  while (p < window) {
    uint8_t id = bytes[p++];
    if (p >= kElementWindow - 1) return;
    uint8_t n = bytes[p++];
    if (p >= kElementWindow - 1) return;
    if (p + n > length) return;
    switch (id) {
      case 0: {  // SSID: at most 63 bytes, so the stored text always ends in a zero byte
        apSsid.fill(0);
        size_t take = std::min<size_t>({n, kSsidSize - 1, static_cast<size_t>(kElementWindow - p)});
        std::memcpy(apSsid.data(), bytes + p, take);
        break;
      }
      case 3:  // DS Parameter Set: the current channel
        apChannel = bytes[p];
        break;
      case 1:   // supported rates
      case 2:   // FH parameter set
      case 4:   // CF parameter set
      case 5:   // traffic indication map
      case 6:   // IBSS parameter set
      case 16:  // challenge text
        break;
      default:
        // Anything later in the frame is of no interest to the survey, and an unknown element
        // may be garbage: stop here.
        return;
    }
    p += n;
  }
}

template <class Out>
void Reader11b::Values(Out& out, int type) {
  switch (type) {
    case kFullSpectrumType:
      AppendLevels(out, full_spectrum::kLevels, fullSpectrumBytes.data(), kFullSpectrumValues);
      break;
    case kChannelSpectrumType:
      out.Unsigned(channel_spectrum::kChannel, channelSpectrum[0]);
      out.Integer(channel_spectrum::kChannelRssi, static_cast<int8_t>(channelSpectrum[1]));
      AppendLevels(out, channel_spectrum::kLevels, channelSpectrum.data() + 2,
                   kChannelSpectrumValues);
      break;
    case kApStaType:
      out.Unsigned(ap_sta::kChannel, apChannel);
      out.Mac(ap_sta::kAddress, std::string_view(apMacText.data(), apMacLength));
      // Only the first 32 characters go out, in a column 64 wide.
      out.TextBy(ap_sta::kSsid,
                 [this](std::string& s) { AppendPaddedLeft(s, CText(apSsid.data(), 32), 64); });
      out.Integer(ap_sta::kRssi, apRssi);
      // Percentages of a 1/2048 scale ("%.1f" of m * 100 / 2048), in integer arithmetic.
      out.template Series<kMaxPercent2048Text>(
          ap_sta::kMultipath, kMultipathWritten,
          [this](char* p, int i) { return PutPercent2048(p, multipath[static_cast<size_t>(i)]); });
      out.Flag(ap_sta::kWep, wepFlag, "WEP", "No WEP");
      out.Text(ap_sta::kDataRate, rateText);
      out.Flag(ap_sta::kGood, goodFrame, "1", "0");
      out.Text(ap_sta::kFrameType, frameTypeNames[frameType & 3]);
      out.Text(ap_sta::kFrameSubtype,
               frameSubtypeNames[static_cast<size_t>((frameType & 3) * 16 + (frameSubtype & 15))]);
      break;
    case kRtcType:
      // The clock record holds the fields' values in field order.
      static_assert(kClockSize == rtc::kCount);
      for (int f = 0; f < rtc::kCount; ++f) {
        const unsigned v = clockBytes[static_cast<size_t>(f)];
        out.Unsigned(f, f == rtc::kYear ? v + 2000 : v);
      }
      break;
    case kGpsTypeIndex:
      AppendGpsFields(out, kGpsTypeIndex);
      break;
    default:
      break;
  }
}

void Reader11b::WriteValues(TextValues& out, int type) {
  Values(out, type);
}

void Reader11b::WriteValues(CellValues& out, int type) {
  Values(out, type);
}

}  // namespace orvane::vantor
