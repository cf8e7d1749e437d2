#include "readers/vantor/reader_11b.h"

#include <algorithm>
#include <bit>
#include <charconv>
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

namespace {

// Offsets inside a capture record.
constexpr size_t kCaptureChannel = 0;
constexpr size_t kCaptureRssi = 1;
constexpr size_t kCaptureMultipath = 2;
constexpr size_t kCaptureGood = 90;
constexpr size_t kCaptureLength = 91;
constexpr size_t kCaptureHeaderSize = 93;

// Offsets inside the captured bytes: four bytes of the receiver's own, the rate first, precede
// the 802.11 frame.
constexpr size_t kCapturedRate = 0;
constexpr size_t kCapturedFrame = 4;
constexpr size_t kFrameAddress2 = kCapturedFrame + 10;
constexpr size_t kFrameCapability = kCapturedFrame + 34;
constexpr size_t kFrameElements = kCapturedFrame + 36;
constexpr uint8_t kPrivacyBit = 0x10;
// The capability's first bits: sent by an access point, or by a station of an ad hoc network.
constexpr uint8_t kEssBit = 0x01;
constexpr uint8_t kIbssBit = 0x02;

// Offsets inside a channel spectrum record; a full spectrum record is levels alone.
constexpr size_t kSpectrumChannel = 0;
constexpr size_t kSpectrumRssi = 1;
constexpr size_t kSpectrumLevels = 2;

// The element walk looks at no more than this many bytes of a frame.
constexpr int32_t kElementWindow = 2048;
// Of an SSID the lines and sightings show no more than this many bytes.
constexpr size_t kSsidShown = std::tuple_size_v<decltype(ApStaRecord::ssid)>;

// The observations a record can give.
constexpr uint32_t kObserved = Reader11b::TypeBit(kChannelSpectrumType) |
                               Reader11b::TypeBit(kFullSpectrumType) | Reader11b::kSetFrame |
                               Reader11b::kSetBeacon | Reader11b::TypeBit(kRtcType);

template <size_t N>
void TakeLevels(const uint8_t* p, std::array<int16_t, N>& levels) {
  if constexpr (std::endian::native == std::endian::little) {
    // The record's order is the machine's: the levels are the bytes as they stand.
    std::memcpy(levels.data(), p, sizeof levels);
  } else {
    for (size_t i = 0; i < N; ++i) levels[i] = GetLeS16(p + 2 * i);
  }
}

}  // namespace

template <class Out>
void Reader11b::AppendLevels(Out& out, int field, std::span<const int16_t> levels) {
  out.template Series<kMaxLevel16Text>(
      field, static_cast<int>(levels.size()),
      [levels](char* p, int i) { return PutLevel256(p, levels[static_cast<size_t>(i)]); });
}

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
  set_ = 0;
  if (!recordPending) return kStateOnly;
  recordPending = false;
  const int32_t kind = Fold();
  if (observer_ && (set_ & kObserved)) [[unlikely]]
    Report();
  return kind;
}

int32_t Reader11b::Fold() {
  const uint8_t* p = payload.data();
  switch (recordType) {
    case kTextRecord1:
    case kTextRecord2:
    case kValueRecord4:
    case kValueRecord11:
      // Texts and values the units log that no type shows.
      return kStateOnly;
    case kChannelSpectrumRecord:
      channelSpectrum_.channel = p[kSpectrumChannel];
      channelSpectrum_.rssi = static_cast<int8_t>(p[kSpectrumRssi]);
      TakeLevels(p + kSpectrumLevels, channelSpectrum_.levels);
      set_ = TypeBit(kChannelSpectrumType);
      return LineFor(kChannelSpectrumType);
    case kCaptureRecord:
      return ParseCapture();
    case kGpsRecord7:
    case kGpsRecord13:
      gps.Decode(p);
      set_ = TypeBit(kGpsTypeIndex);
      return kStateOnly;
    case kBeaconRecord9:
      return ParseBeacon(false);
    case kBeaconRecord10:
      return ParseType10();
    case kFullSpectrumRecord:
      TakeLevels(p, fullSpectrum_.levels);
      set_ = TypeBit(kFullSpectrumType);
      return LineFor(kFullSpectrumType);
    case kClockRecord:
      std::memcpy(clock_.values.data(), p, clock_.values.size());
      clockSeen = true;
      set_ = TypeBit(kRtcType);
      return kStateOnly;
    default:
      OnUnlistedType();
      return kStateOnly;
  }
}

int32_t Reader11b::ApStaLine() {
  return apSta_.good ? LineFor(kApStaType) : kStateOnly;
}

int32_t Reader11b::ParseBeacon(bool namesFrame) {
  DecodeCapture();
  if (namesFrame) {
    apSta_.frameType = capture_.frameType;
    apSta_.frameSubtype = capture_.frameSubtype;
  }
  DecodeBeacon();
  set_ = TypeBit(kApStaType) | kSetFrame | (apSta_.good ? kSetBeacon : 0);
  return ApStaLine();
}

int32_t Reader11b::ParseCapture() {
  DecodeCapture();
  apSta_.frameType = capture_.frameType;
  apSta_.frameSubtype = capture_.frameSubtype;
  set_ = TypeBit(kApStaType) | kSetFrame;
  switch (capture_.frameType) {
    case 0:
      if (capture_.frameSubtype == 8) {
        DecodeBeacon();
        if (apSta_.good) set_ |= kSetBeacon;
      }
      // Any other management frame gives the line of the frame decoded last.
      return ApStaLine();
    case 2:
      DecodeDataFrame();
      return ApStaLine();
    default:
      return kStateOnly;
  }
}

void Reader11b::DecodeCapture() {
  const uint8_t* p = payload.data();
  const size_t announced = GetLeU16(p + kCaptureLength);
  const size_t present = payloadLength > static_cast<int32_t>(kCaptureHeaderSize)
                             ? static_cast<size_t>(payloadLength) - kCaptureHeaderSize
                             : 0;
  const size_t captured = std::min(announced, present);
  capture_.captured = std::span<const uint8_t>(p + kCaptureHeaderSize, captured);
  capture_.channel = p[kCaptureChannel];
  capture_.rssi = static_cast<int8_t>(p[kCaptureRssi]);
  capture_.good = p[kCaptureGood] != 0;
  capture_.rate = captured > kCapturedRate ? p[kCaptureHeaderSize + kCapturedRate] : 0;
  // The frame type is the record's even where the announced length ends before it.
  const uint8_t fc = p[kCaptureHeaderSize + kCapturedFrame];
  capture_.frameType = (fc >> 2) & 3;
  capture_.frameSubtype = fc >> 4;
}

void Reader11b::DecodeStation() {
  const std::span<const uint8_t> c = capture_.captured;
  apSta_.named = true;
  // The second address, with zeros past the captured bytes.
  apSta_.address = {};
  if (c.size() > kFrameAddress2) {
    std::memcpy(apSta_.address.octets.data(), c.data() + kFrameAddress2,
                std::min(MacAddress::kSize, c.size() - kFrameAddress2));
  }
  apSta_.ssidLength = 0;
  apSta_.rssi = capture_.rssi;
  apSta_.good = capture_.good;
  apSta_.rate = capture_.rate;
  for (size_t i = 0; i < kMultipathValues; ++i) {
    apSta_.multipath[i] = GetLeU16(payload.data() + kCaptureMultipath + 2 * i);
  }
}

void Reader11b::DecodeBeacon() {
  DecodeStation();
  const std::span<const uint8_t> c = capture_.captured;
  apSta_.capability = c.size() > kFrameCapability ? c[kFrameCapability] : 0;
  apSta_.wep = (apSta_.capability & kPrivacyBit) != 0;
  ReadElements(c.size() > kFrameElements ? c.subspan(kFrameElements) : std::span<const uint8_t>());
}

void Reader11b::DecodeDataFrame() {
  // A data frame gives only its rate and second address; the channel is the receiver's.
  DecodeStation();
  apSta_.channel = capture_.channel;
  apSta_.wep = false;
  apSta_.capability = 0;
}

void Reader11b::ReadElements(std::span<const uint8_t> body) {
  // The walk's bounds (a 2048-byte window and the stops at 2047) are those the receiver's own
  // tools used. An element whose body would run past the captured frame is cut and so not
  // trusted; its header bytes past the end read as zero.
  const int32_t length = static_cast<int32_t>(body.size());
  auto at = [body](int32_t i) -> uint8_t {
    return static_cast<size_t>(i) < body.size() ? body[static_cast<size_t>(i)] : 0;
  };
  const int32_t window = std::min(length, kElementWindow);
  int32_t p = 0;
  while (p < window) {
    uint8_t id = at(p++);
    if (p >= kElementWindow - 1) return;
    uint8_t n = at(p++);
    if (p >= kElementWindow - 1) return;
    if (p + n > length) return;
    switch (id) {
      case 0: {  // SSID: its text up to the first zero byte
        const size_t take =
            std::min<size_t>({n, kSsidShown, static_cast<size_t>(kElementWindow - p)});
        const std::string_view text = CText(body.data() + p, take);
        std::memcpy(apSta_.ssid.data(), text.data(), text.size());
        apSta_.ssidLength = static_cast<uint8_t>(text.size());
        break;
      }
      case 3:  // DS Parameter Set: the current channel
        apSta_.channel = at(p);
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

ObservedTime Reader11b::ClockNow() const {
  if (!clockSeen) return {};
  return ObservedTime::Of(ObservedTime::Source::kReceiverClock, 2000 + clock_[rtc::kYear],
                          clock_[rtc::kMonth], clock_[rtc::kDay], clock_[rtc::kHour],
                          clock_[rtc::kMinutes], clock_[rtc::kSeconds]);
}

ObservedTime Reader11b::TimeNow() const {
  if (gps.Generation() != gpsGenerationAtStart) return GpsTime();
  return ClockNow();
}

void Reader11b::ReportSweep(int channel, std::span<const int16_t> levels, const ObservedTime& time,
                            const ObservedTime& clock) {
  std::array<double, kFullSpectrumValues> dbm{};
  const size_t n = std::min(levels.size(), dbm.size());
  for (size_t i = 0; i < n; ++i) dbm[i] = levels[i] / 256.0;
  observer_->Sweep({.channel = channel,
                    .levels = std::span<const double>(dbm.data(), n),
                    .time = time,
                    .clock = clock});
}

void Reader11b::Report() {
  if (RecordSet(kRtcType)) {
    // Every clock record carries the marker in effect; its own stamp is the time of the press.
    char text[4];
    const auto end = std::to_chars(text, text + sizeof text, unsigned{clock_[rtc::kMarker]}).ptr;
    observer_->Marker(
        {.value = std::string_view(text, static_cast<size_t>(end - text)), .clock = ClockNow()});
    return;
  }
  const ObservedTime time = TimeNow(), clock = ClockNow();
  if (RecordSet(kChannelSpectrumType)) {
    ReportSweep(channelSpectrum_.channel, channelSpectrum_.levels, time, clock);
  }
  if (RecordSet(kFullSpectrumType)) ReportSweep(0, fullSpectrum_.levels, time, clock);
  if (set_ & kSetFrame) {
    const std::span<const uint8_t> c = capture_.captured;
    observer_->Frame({.bytes = c.size() > kCapturedFrame ? c.subspan(kCapturedFrame)
                                                         : std::span<const uint8_t>(),
                      .rate = capture_.rate,
                      .channel = capture_.channel,
                      .rssi = capture_.rssi,
                      .good = capture_.good,
                      .time = time,
                      .clock = clock});
  }
  if (set_ & kSetBeacon) {
    ApSighting s;
    s.bssid = apSta_.address;
    s.ssid = std::string_view(apSta_.ssid.data(), apSta_.ssidLength);
    s.hasSsid = true;
    s.channel = apSta_.channel;
    s.hasRssi = true;
    s.rssi = apSta_.rssi;
    s.privacy = apSta_.wep ? Privacy::kEncrypted : Privacy::kOpen;
    s.kind = apSta_.capability & kEssBit    ? BssKind::kInfrastructure
             : apSta_.capability & kIbssBit ? BssKind::kAdHoc
                                            : BssKind::kUnknown;
    s.time = time;
    s.clock = clock;
    observer_->Sighting(s);
  }
}

template <class Out>
void Reader11b::Values(Out& out, int type) {
  switch (type) {
    case kFullSpectrumType:
      AppendLevels(out, full_spectrum::kLevels, fullSpectrum_.levels);
      break;
    case kChannelSpectrumType:
      out.Unsigned(channel_spectrum::kChannel, channelSpectrum_.channel);
      out.Integer(channel_spectrum::kChannelRssi, channelSpectrum_.rssi);
      AppendLevels(out, channel_spectrum::kLevels, channelSpectrum_.levels);
      break;
    case kApStaType: {
      const ApStaRecord& r = apSta_;
      out.Unsigned(ap_sta::kChannel, r.channel);
      std::array<char, 2 * MacAddress::kSize> address;
      if (r.named) {
        for (size_t i = 0; i < MacAddress::kSize; ++i) PutHexByte(&address[2 * i], r.address[i]);
      }
      out.Mac(ap_sta::kAddress, std::string_view(address.data(), r.named ? address.size() : 0));
      // Only the first 32 characters go out, in a column 64 wide.
      out.TextBy(ap_sta::kSsid, [&r](std::string& s) {
        AppendPaddedLeft(s, std::string_view(r.ssid.data(), r.ssidLength), 64);
      });
      out.Integer(ap_sta::kRssi, r.rssi);
      // Percentages of a 1/2048 scale ("%.1f" of m * 100 / 2048), in integer arithmetic.
      out.template Series<kMaxPercent2048Text>(
          ap_sta::kMultipath, kMultipathWritten,
          [&r](char* p, int i) { return PutPercent2048(p, r.multipath[static_cast<size_t>(i)]); });
      out.Flag(ap_sta::kWep, r.wep, "WEP", "No WEP");
      // Empty until a frame is decoded.
      out.Text(ap_sta::kDataRate, r.named ? RateText(r.rate) : std::string_view());
      out.Flag(ap_sta::kGood, r.good, "1", "0");
      out.Text(ap_sta::kFrameType, frameTypeNames[r.frameType & 3]);
      out.Text(
          ap_sta::kFrameSubtype,
          frameSubtypeNames[static_cast<size_t>((r.frameType & 3) * 16 + (r.frameSubtype & 15))]);
      break;
    }
    case kRtcType:
      for (int f = 0; f < rtc::kCount; ++f) {
        const unsigned v = clock_[f];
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
