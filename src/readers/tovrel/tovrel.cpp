#include "readers/tovrel/tovrel.h"

#include "base/bytes.h"
#include "readers/tovrel/format.h"

namespace orvane {

namespace {

enum RecordType : uint8_t {
  kHeader = 0,
  kFirmwareVersion = 1,
  kApShort = 2,
  kMultipathShort = 3,
  kSpectrum = 4,
  kApSearch = 5,
  kSerialOutput = 8,
  kPer = 9,
  kSerialNumber = 15,
  kGpsPosition = 18,
  kSsid = 19,
  kFullPerShort = 20,
  kSurvey = 21,
  kMarker = 22,
  kApLong = 23,
  kMultipathLong = 24,
  kFullPerLong = 25,
};

// An access-point search that found nothing reports this channel.
constexpr uint8_t kNoSearchResult = 255;

// The floor of the spectrum levels, -90 dB, in their 1/256 units.
constexpr int32_t kSpectrumFloor = -90 * 256;
// The series reserves room for 16-bit levels offset by no more than this.
static_assert(kSpectrumFloor >= -32768);

namespace ap = tovrel::ap;
namespace ap_search = tovrel::ap_search;
namespace multipath = tovrel::multipath;
namespace per = tovrel::per;
namespace full_per = tovrel::full_per;
namespace spectrum = tovrel::spectrum;
namespace ssid = tovrel::ssid;
namespace survey = tovrel::survey;
namespace other = tovrel::other;

}  // namespace

Tovrel::Tovrel(std::string name) : LengthFramedProduct(std::move(name)) {
  FillTypes(tovrel::kTypes);
}

int32_t Tovrel::ParseRecord() {
  if (!HasRecord()) return kStateOnly;
  switch (RecordType()) {
    case kHeader:
      Store(header_);
      // Both halves are 16-bit, so the extent cannot overflow.
      extent = GetLeU16(&header_[1]) * 512 + GetLeU16(&header_[3]);
      return kExtent;
    case kFirmwareVersion:
      StoreText(firmwareVersion_);
      return kStateOnly;
    case kSerialNumber:
      StoreText(serialNumber_);
      return kStateOnly;
    case kSerialOutput: {
      uint8_t on = 0;
      CopyPayload(&on, 1);
      serialOutputEnabled_ = on != 0;
      return kStateOnly;
    }
    case kMarker:
      CopyPayload(&marker_, 1);
      return kStateOnly;
    case kApShort:
      Store(ap_, ap_.size() - 1);
      return kDataLine;
    case kApLong:
      Store(ap_);
      return kDataLine;
    case kMultipathShort:
      Store(multipath_, multipath_.size() - 1);
      return kDataLine;
    case kMultipathLong:
      Store(multipath_);
      return kDataLine;
    case kFullPerShort:
      Store(fullPer_, fullPer_.size() - 1);
      return kDataLine;
    case kFullPerLong:
      Store(fullPer_);
      return kDataLine;
    case kSpectrum:
      Store(spectrum_);
      return kDataLine;
    case kApSearch:
      Store(apSearch_);
      return kDataLine;
    case kPer:
      Store(per_);
      return kDataLine;
    case kSsid:
      Store(ssidData_);
      return kDataLine;
    case kSurvey:
      Store(survey_);
      return kDataLine;
    case kGpsPosition:
      DecodeGpsPayload();
      return kDataLine;
    default:
      // Types this receiver logs for its own use are consumed and ignored.
      return kStateOnly;
  }
}

void Tovrel::AppendTypeValues(int t) {
  switch (t) {
    case kGpsData:
      AppendGpsFields(kGpsData);
      break;
    case kApData:
      PutUnsigned(t, ap::kChannel, ap_[0]);
      PutUnsigned(t, ap::kIndex, ap_[1]);
      PutMac(t, ap::kAddress, &ap_[2]);
      PutSigned(t, ap::kRssi, ap_[8]);
      PutOnOff(t, ap::kWep, ap_[9]);
      PutStaMode(t, ap::kStaMode, ap_[10]);
      break;
    case kApSearchData:
      // A search without result leaves the whole type out of the line, delimiters included.
      if (apSearch_[0] == kNoSearchResult) break;
      PutUnsigned(t, ap_search::kChannel, apSearch_[0]);
      PutMac(t, ap_search::kAddress, &apSearch_[1]);
      PutUnsigned(t, ap_search::kActualChannel, apSearch_[7]);
      break;
    case kMultipathData:
      PutUnsigned(t, multipath::kChannel, multipath_[0]);
      // Correlation is in 1/2048 units; the line shows it as a percentage.
      AppendSeries<kMaxPercent2048Text>(
          t, multipath::kCorrelation, tovrel::kCorrelationValues, [this](char* p, int i) {
            return PutPercent2048(p, GetLeU16(&multipath_[static_cast<size_t>(1 + 2 * i)]));
          });
      PutSigned(t, multipath::kChannelRssi, multipath_[45]);
      PutStaMode(t, multipath::kStaMode, multipath_[46]);
      break;
    case kPerData:
      PutUnsigned(t, per::kChannel, per_[0]);
      PutLevel(t, per::kPer, GetLeS16(&per_[1]));
      break;
    case kFullPerData:
      PutUnsigned(t, full_per::kChannel, fullPer_[0]);
      // Four PER values, then the usage of the same four rates, fields and record alike.
      for (int i = 0; i < 8; ++i) {
        PutLevel(t, full_per::kPer1Mb + i, GetLeS16(&fullPer_[static_cast<size_t>(1 + 2 * i)]));
      }
      PutStaMode(t, full_per::kStaMode, fullPer_[17]);
      break;
    case kSpectrumData:
      PutUnsigned(t, spectrum::kChannel, spectrum_[0]);
      // Levels are 1/256 dB above the floor.
      AppendSeries<kMaxLevel16Text>(
          t, spectrum::kLevels, tovrel::kSpectrumLevelsWritten, [this](char* p, int i) {
            return PutLevel256(
                p, GetLeS16(&spectrum_[static_cast<size_t>(1 + 2 * i)]) + kSpectrumFloor);
          });
      PutSigned(t, spectrum::kChannelRssi, spectrum_[65]);
      break;
    case kSsidData:
      PutMac(t, ssid::kAddress, &ssidData_[0]);
      PutText(t, ssid::kSsid, &ssidData_[6], 32);
      break;
    case kSurveyData:
      PutUnsigned(t, survey::kChannel, survey_[0]);
      PutMac(t, survey::kAddress, &survey_[1]);
      PutUnsigned(t, survey::kActualChannel, survey_[7]);
      PutSigned(t, survey::kRssi, survey_[8]);
      break;
    case kOtherFields:
      PutText(t, other::kFirmwareVersion, firmwareVersion_.data(), firmwareVersion_.size());
      PutText(t, other::kSerialNumber, serialNumber_.data(), serialNumber_.size());
      PutOnOff(t, other::kSerialOutput, serialOutputEnabled_);
      PutUnsigned(t, other::kMarker, marker_);
      break;
    default:
      break;
  }
}

std::unique_ptr<Product> MakeTovrel(const std::string& fileName) {
  return std::make_unique<Tovrel>(fileName);
}

}  // namespace orvane
