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
  const int32_t kind = Fold();
  if (observer_) [[unlikely]]
    Report();
  return kind;
}

int32_t Pernix::Fold() {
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

template <class Out>
void Pernix::Values(Out& out, int t) {
  switch (t) {
    case pernix::kGpsData:
      AppendGpsFields(out, pernix::kGpsData);
      break;
    case pernix::kApData:
      PutMac(out, ap::kAddress, &ap_[2]);
      PutSigned(out, ap::kRssi, ap_[8]);
      PutOnOff(out, ap::kWep, ap_[9]);
      break;
    case pernix::kFollowData:
      PutMac(out, follow::kAddress, &follow_[0]);
      PutSigned(out, follow::kRssi, follow_[6]);
      PutUnsigned(out, follow::kHopSet, follow_[7]);
      PutUnsigned(out, follow::kHopPattern, follow_[8]);
      PutUnsigned(out, follow::kDwellTime, follow_[9]);
      PutTsf(out, follow::kTsf, &follow_[10]);
      PutUnsigned(out, follow::kChannel, follow_[18]);
      PutUnsigned(out, follow::kGeoRegion, follow_[19]);
      break;
    case pernix::kPerData:
      PutLevel(out, per::kPer, GetLeS16(&per_[1]));
      break;
    case pernix::kSpectrumData:
      out.template Series<kMaxLevelText>(
          spectrum::kLevels, pernix::kSpectrumChannels, [this](char* p, int i) {
            return PutSigned32(p, static_cast<int8_t>(spectrum_[static_cast<size_t>(i)]));
          });
      break;
    case pernix::kSsidData:
      PutMac(out, ssid::kAddress, &ssidData_[0]);
      PutText(out, ssid::kSsid, &ssidData_[6], 32);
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

// What the record just stored was, for a listener.
void Pernix::Report() {
  switch (RecordType()) {
    case kAp: {
      // The record lists an access point: an infrastructure network's.
      const int rssi = static_cast<int8_t>(ap_[8]);
      ReportSighting(&ap_[2], 0, &rssi, ap_[9] ? Privacy::kEncrypted : Privacy::kOpen,
                     BssKind::kInfrastructure);
      break;
    }
    case kFollow: {
      const int rssi = static_cast<int8_t>(follow_[6]);
      // The channel is the hop the network is on at this moment: a hopping network has no
      // channel of its own, and an access-point table would list every hop as one.
      ReportSighting(&follow_[0], 0, &rssi, Privacy::kUnknown, BssKind::kUnknown);
      break;
    }
    case kSsid:
      ReportSighting(&ssidData_[0], 0, nullptr, Privacy::kUnknown, BssKind::kUnknown,
                     CText(&ssidData_[6], 32), true);
      break;
    case kSpectrum: {
      std::array<double, pernix::kSpectrumChannels> levels{};
      for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<int8_t>(spectrum_[i]);
      ReportSweep(0, levels);
      break;
    }
    default:
      break;
  }
}

std::unique_ptr<Product> MakePernix(const std::string& fileName) {
  return std::make_unique<Pernix>(fileName);
}

}  // namespace orvane
