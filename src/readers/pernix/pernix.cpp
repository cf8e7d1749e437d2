#include "readers/pernix/pernix.h"

#include "base/bytes.h"
#include "readers/pernix/format.h"

namespace orvane {

namespace {

// The reader's own record types; those both receivers share are in lengthframed/records.h.
// tools/logbuild/pernix.h keeps its own copy of these on purpose: a test log written from this
// table would carry a wrong number here into the tests that should catch it.
enum RecordType : uint8_t {
  kAp = 2,
  kFollow = 3,
  kPer = 9,
};
using enum lengthframed::SharedRecordType;

// A spectrum level is one signed byte: "-128" is its longest text.
constexpr size_t kMaxLevelText = 4;

namespace ap = pernix::ap;
namespace follow = pernix::follow;
namespace per = pernix::per;
namespace spectrum = pernix::spectrum;
namespace ssid = pernix::ssid;
namespace other = pernix::other;

// The first two bytes are unused.
pernix::ApRecord DecodeAp(const std::array<uint8_t, 10>& p) {
  return {.address = MacAddress::At(&p[2]), .rssi = static_cast<int8_t>(p[8]), .wep = p[9] != 0};
}

// The timer is 64-bit little-endian.
pernix::FollowRecord DecodeFollow(const std::array<uint8_t, 20>& p) {
  return {.address = MacAddress::At(&p[0]),
          .rssi = static_cast<int8_t>(p[6]),
          .hopSet = p[7],
          .hopPattern = p[8],
          .dwellTime = p[9],
          .tsf = uint64_t{GetLeU32(&p[14])} << 32 | GetLeU32(&p[10]),
          .channel = p[18],
          .geoRegion = p[19]};
}

// One signed byte per channel, in whole dB.
pernix::SpectrumRecord DecodeSpectrum(const std::array<uint8_t, pernix::kSpectrumChannels>& p) {
  pernix::SpectrumRecord s;
  for (size_t i = 0; i < s.levels.size(); ++i) s.levels[i] = static_cast<int8_t>(p[i]);
  return s;
}

}  // namespace

Pernix::Pernix(std::string name) : LengthFramedProduct(std::move(name)) {
  FillTypes(pernix::kTypes);
}

int32_t Pernix::ParseRecord() {
  if (!HasRecord()) return kStateOnly;
  const int32_t kind = Fold();
  if (observer_) [[unlikely]]
    Report();
  return kind;
}

int32_t Pernix::Fold() {
  set_ = 0;
  switch (RecordType()) {
    case kHeader:
      extent = DecodeHeader(4).Extent();
      return kExtent;
    case kAp:
      ap_ = DecodeAp(Payload<10>());
      set_ = TypeBit(kApData);
      return kDataLine;
    case kFollow:
      follow_ = DecodeFollow(Payload<20>());
      set_ = TypeBit(kFollowData);
      return kDataLine;
    case kSpectrum:
      spectrum_ = DecodeSpectrum(Payload<pernix::kSpectrumChannels>());
      set_ = TypeBit(kSpectrumData);
      return kDataLine;
    case kPer:
      // The first byte is unused.
      per_ = {.per = GetLeS16(&Payload<3>()[1])};
      set_ = TypeBit(kPerData);
      return kDataLine;
    case kSsid:
      ssid_ = DecodeSsid();
      set_ = TypeBit(kSsidData);
      return kDataLine;
    case kGpsPosition:
      DecodeGpsPayload();
      set_ = TypeBit(kGpsData);
      return kDataLine;
    case kMarker:
      marker_ = DecodeMarker();
      set_ = TypeBit(kOtherFields);
      return kStateOnly;
    default:
      return kStateOnly;
  }
}

template <class Out>
void Pernix::Values(Out& out, int t) {
  switch (t) {
    case pernix::kGpsData:
      AppendGpsFields(out, pernix::kGpsData);
      break;
    case pernix::kApData:
      PutMac(out, ap::kAddress, ap_.address);
      PutSigned(out, ap::kRssi, ap_.rssi);
      PutOnOff(out, ap::kWep, ap_.wep);
      break;
    case pernix::kFollowData:
      PutMac(out, follow::kAddress, follow_.address);
      PutSigned(out, follow::kRssi, follow_.rssi);
      PutUnsigned(out, follow::kHopSet, follow_.hopSet);
      PutUnsigned(out, follow::kHopPattern, follow_.hopPattern);
      PutUnsigned(out, follow::kDwellTime, follow_.dwellTime);
      PutTsf(out, follow::kTsf, follow_.tsf);
      PutUnsigned(out, follow::kChannel, follow_.channel);
      PutUnsigned(out, follow::kGeoRegion, follow_.geoRegion);
      break;
    case pernix::kPerData:
      PutLevel(out, per::kPer, per_.per);
      break;
    case pernix::kSpectrumData:
      out.template Series<kMaxLevelText>(
          spectrum::kLevels, pernix::kSpectrumChannels, [this](char* p, int i) {
            return PutSigned32(p, spectrum_.levels[static_cast<size_t>(i)]);
          });
      break;
    case pernix::kSsidData:
      PutMac(out, ssid::kAddress, ssid_.address);
      PutText(out, ssid::kSsid, ssid_.name.View());
      break;
    case pernix::kOtherFields:
      PutUnsigned(out, other::kMarker, marker_);
      break;
    default:
      break;
  }
}

void Pernix::WriteValues(TextValues& out, int type) {
  Values(out, type);
}

void Pernix::WriteValues(CellValues& out, int type) {
  Values(out, type);
}

// What the record just decoded was, for a listener.
void Pernix::Report() {
  if (RecordSet(kApData)) {
    // The record lists an access point: an infrastructure network's.
    ReportSighting(ap_.address, 0, ap_.rssi, ap_.wep ? Privacy::kEncrypted : Privacy::kOpen,
                   BssKind::kInfrastructure);
  } else if (RecordSet(kFollowData)) {
    // The channel is the hop the network is on at this moment: a hopping network has no
    // channel of its own, and an access-point table would list every hop as one.
    ReportSighting(follow_.address, 0, follow_.rssi, Privacy::kUnknown, BssKind::kUnknown);
  } else if (RecordSet(kSsidData)) {
    ReportSighting(ssid_);
  } else if (RecordSet(kSpectrumData)) {
    ReportSweep(spectrum_);
  } else if (RecordSet(kPerData)) {
    ReportPer(0, per_.per);
  } else if (RecordType() == kMarker) {
    ReportMarker(marker_);
  }
}

std::unique_ptr<Product> MakePernix(const std::string& fileName) {
  return std::make_unique<Pernix>(fileName);
}

}  // namespace orvane
