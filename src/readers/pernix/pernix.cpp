#include "readers/pernix/pernix.h"

#include "base/bytes.h"
#include "readers/pernix/format.h"

namespace orvane {

namespace {

enum RecordType : uint8_t {
  kHeader = 0,
  kAp = 2,
  kFollow = 3,
  kSpectrum = 4,
  kPer = 9,
  kGpsPosition = 18,
  kSsid = 19,
  kMarker = 22,
};

// A spectrum level is one signed byte: "-128" is its longest text.
constexpr size_t kMaxLevelText = 4;

namespace ap = pernix::ap;
namespace follow = pernix::follow;
namespace per = pernix::per;
namespace spectrum = pernix::spectrum;
namespace ssid = pernix::ssid;
namespace other = pernix::other;

}  // namespace

Pernix::Pernix(std::string name) : LengthFramedProduct(std::move(name)) {
  FillTypes(pernix::kTypes);
}

int32_t Pernix::ParseRecord() {
  if (!HasRecord()) return kStateOnly;
  switch (RecordType()) {
    case kHeader: {
      Store(header_);
      // 32-bit arithmetic, as the unit computes it: a block count of 2^22 or more wraps or turns
      // negative, and the run then ignores the extent.
      const uint32_t bytes = GetLeU32(&header_[1]) * 512u + GetLeU16(&header_[5]);
      extent = static_cast<int32_t>(bytes);
      return kExtent;
    }
    case kAp:
      Store(ap_);
      return kDataLine;
    case kFollow:
      Store(follow_);
      return kDataLine;
    case kSpectrum:
      Store(spectrum_);
      return kDataLine;
    case kPer:
      Store(per_);
      return kDataLine;
    case kSsid:
      Store(ssidData_);
      return kDataLine;
    case kGpsPosition:
      DecodeGpsPayload();
      return kDataLine;
    case kMarker:
      CopyPayload(&marker_, 1);
      return kStateOnly;
    default:
      return kStateOnly;
  }
}

void Pernix::AppendTypeValues(int t) {
  switch (t) {
    case kGpsData:
      AppendGpsFields(kGpsData);
      break;
    case kApData:
      PutMac(t, ap::kAddress, &ap_[2]);
      PutSigned(t, ap::kRssi, ap_[8]);
      PutOnOff(t, ap::kWep, ap_[9]);
      break;
    case kFollowData:
      PutMac(t, follow::kAddress, &follow_[0]);
      PutSigned(t, follow::kRssi, follow_[6]);
      PutUnsigned(t, follow::kHopSet, follow_[7]);
      PutUnsigned(t, follow::kHopPattern, follow_[8]);
      PutUnsigned(t, follow::kDwellTime, follow_[9]);
      PutTsf(t, follow::kTsf, &follow_[10]);
      PutUnsigned(t, follow::kChannel, follow_[18]);
      PutUnsigned(t, follow::kGeoRegion, follow_[19]);
      break;
    case kPerData:
      PutLevel(t, per::kPer, GetLeS16(&per_[1]));
      break;
    case kSpectrumData:
      AppendSeries<kMaxLevelText>(
          t, spectrum::kLevels, pernix::kSpectrumChannels, [this](char* p, int i) {
            return PutSigned32(p, static_cast<int8_t>(spectrum_[static_cast<size_t>(i)]));
          });
      break;
    case kSsidData:
      PutMac(t, ssid::kAddress, &ssidData_[0]);
      PutText(t, ssid::kSsid, &ssidData_[6], 32);
      break;
    case kOtherFields:
      PutUnsigned(t, other::kMarker, marker_);
      break;
    default:
      break;
  }
}

std::unique_ptr<Product> MakePernix(const std::string& fileName) {
  return std::make_unique<Pernix>(fileName);
}

}  // namespace orvane
