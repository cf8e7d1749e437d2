#include "readers/pernix/pernix.h"

#include "core/bytes.h"
#include "readers/registry.h"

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

}  // namespace

Pernix::Pernix(std::string name) : LengthFramedProduct(std::move(name)) {
  FillTypes({
      kGpsType,
      {"AP", {"MAC", "RSSI", "WEP"}},
      {"Follow",
       {"MAC", "RSSI", "Hop Set", "Hop Pattern", "Dwell Time (TU)", "TSF", "Channel",
        "Geo Region"}},
      {"PER", {"PER"}},
      {"Spectrum", {"Individual RSSI"}},
      {"SSID Data", {"MAC", "SSID"}},
      {"Other Fields", {"Marker"}},
  });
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

int Pernix::FieldRepeat(int type, int field) const {
  return type == kSpectrumData && field == 0 ? kSpectrumChannels : 1;
}

void Pernix::AppendTypeValues(int t) {
  switch (t) {
    case kGpsData:
      AppendGpsFields(kGpsData);
      break;
    case kApData:
      PutMac(t, 0, &ap_[2]);
      PutSigned(t, 1, ap_[8]);
      PutOnOff(t, 2, ap_[9]);
      break;
    case kFollowData:
      PutMac(t, 0, &follow_[0]);
      PutSigned(t, 1, follow_[6]);
      PutUnsigned(t, 2, follow_[7]);
      PutUnsigned(t, 3, follow_[8]);
      PutUnsigned(t, 4, follow_[9]);
      PutTsf(t, 5, &follow_[10]);
      PutUnsigned(t, 6, follow_[18]);
      PutUnsigned(t, 7, follow_[19]);
      break;
    case kPerData:
      PutLevel256(t, 0, GetLeS16(&per_[1]));
      break;
    case kSpectrumData:
      if (FieldOn(t, 0)) {
        for (uint8_t level : spectrum_) {
          AppendSigned(line, static_cast<int8_t>(level));
          EndField();
        }
      }
      break;
    case kSsidData:
      PutMac(t, 0, &ssidData_[0]);
      PutText(t, 1, &ssidData_[6], 32);
      break;
    case kOtherFields:
      PutUnsigned(t, 0, marker_);
      break;
    default:
      break;
  }
}

std::unique_ptr<Product> MakePernix(const std::string& fileName) {
  return std::make_unique<Pernix>(fileName);
}

}  // namespace orvane
