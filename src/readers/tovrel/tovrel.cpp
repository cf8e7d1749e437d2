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
  const int32_t kind = Fold();
  if (observer_) [[unlikely]]
    Report();
  return kind;
}

int32_t Tovrel::Fold() {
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

template <class Out>
void Tovrel::Values(Out& out, int t) {
  switch (t) {
    case tovrel::kGpsData:
      AppendGpsFields(out, tovrel::kGpsData);
      break;
    case tovrel::kApData:
      PutUnsigned(out, ap::kChannel, ap_[0]);
      PutUnsigned(out, ap::kIndex, ap_[1]);
      PutMac(out, ap::kAddress, &ap_[2]);
      PutSigned(out, ap::kRssi, ap_[8]);
      PutOnOff(out, ap::kWep, ap_[9]);
      PutStaMode(out, ap::kStaMode, ap_[10]);
      break;
    case tovrel::kApSearchData:
      // A search without result leaves the whole type out of the line, delimiters included.
      if (apSearch_[0] == kNoSearchResult) break;
      PutUnsigned(out, ap_search::kChannel, apSearch_[0]);
      PutMac(out, ap_search::kAddress, &apSearch_[1]);
      PutUnsigned(out, ap_search::kActualChannel, apSearch_[7]);
      break;
    case tovrel::kMultipathData:
      PutUnsigned(out, multipath::kChannel, multipath_[0]);
      // Correlation is in 1/2048 units; the line shows it as a percentage.
      out.template Series<kMaxPercent2048Text>(
          multipath::kCorrelation, tovrel::kCorrelationValues, [this](char* p, int i) {
            return PutPercent2048(p, GetLeU16(&multipath_[static_cast<size_t>(1 + 2 * i)]));
          });
      PutSigned(out, multipath::kChannelRssi, multipath_[45]);
      PutStaMode(out, multipath::kStaMode, multipath_[46]);
      break;
    case tovrel::kPerData:
      PutUnsigned(out, per::kChannel, per_[0]);
      PutLevel(out, per::kPer, GetLeS16(&per_[1]));
      break;
    case tovrel::kFullPerData:
      PutUnsigned(out, full_per::kChannel, fullPer_[0]);
      // Four PER values, then the usage of the same four rates, fields and record alike.
      for (int i = 0; i < 8; ++i) {
        PutLevel(out, full_per::kPer1Mb + i, GetLeS16(&fullPer_[static_cast<size_t>(1 + 2 * i)]));
      }
      PutStaMode(out, full_per::kStaMode, fullPer_[17]);
      break;
    case tovrel::kSpectrumData:
      PutUnsigned(out, spectrum::kChannel, spectrum_[0]);
      // Levels are 1/256 dB above the floor.
      out.template Series<kMaxLevel16Text>(
          spectrum::kLevels, tovrel::kSpectrumLevelsWritten, [this](char* p, int i) {
            return PutLevel256(
                p, GetLeS16(&spectrum_[static_cast<size_t>(1 + 2 * i)]) + kSpectrumFloor);
          });
      PutSigned(out, spectrum::kChannelRssi, spectrum_[65]);
      break;
    case tovrel::kSsidData:
      PutMac(out, ssid::kAddress, &ssidData_[0]);
      PutText(out, ssid::kSsid, &ssidData_[6], 32);
      break;
    case tovrel::kSurveyData:
      PutUnsigned(out, survey::kChannel, survey_[0]);
      PutMac(out, survey::kAddress, &survey_[1]);
      PutUnsigned(out, survey::kActualChannel, survey_[7]);
      PutSigned(out, survey::kRssi, survey_[8]);
      break;
    case tovrel::kOtherFields:
      PutText(out, other::kFirmwareVersion, firmwareVersion_.data(), firmwareVersion_.size());
      PutText(out, other::kSerialNumber, serialNumber_.data(), serialNumber_.size());
      PutOnOff(out, other::kSerialOutput, serialOutputEnabled_);
      PutUnsigned(out, other::kMarker, marker_);
      break;
    default:
      break;
  }
}

void Tovrel::WriteValues(TextValues& out, int type) {
  Values(out, type);
}

void Tovrel::WriteValues(CellValues& out, int type) {
  Values(out, type);
}

// What the record just stored was, for a listener.
void Tovrel::Report() {
  switch (RecordType()) {
    case kApShort:
    case kApLong: {
      // The record lists an access point: an infrastructure network's.
      const int rssi = static_cast<int8_t>(ap_[8]);
      ReportSighting(&ap_[2], ap_[0], &rssi, ap_[9] ? Privacy::kEncrypted : Privacy::kOpen,
                     BssKind::kInfrastructure);
      break;
    }
    case kApSearch:
      if (apSearch_[0] != kNoSearchResult)
        ReportSighting(&apSearch_[1], apSearch_[7], nullptr, Privacy::kUnknown, BssKind::kUnknown);
      break;
    case kSurvey: {
      const int rssi = static_cast<int8_t>(survey_[8]);
      ReportSighting(&survey_[1], survey_[7], &rssi, Privacy::kUnknown, BssKind::kUnknown);
      break;
    }
    case kSsid:
      ReportSighting(&ssidData_[0], 0, nullptr, Privacy::kUnknown, BssKind::kUnknown,
                     CText(&ssidData_[6], 32), true);
      break;
    case kSpectrum: {
      std::array<double, tovrel::kSpectrumLevelsWritten> levels{};
      for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = (GetLeS16(&spectrum_[1 + 2 * i]) + kSpectrumFloor) / 256.0;
      ReportSweep(spectrum_[0], levels);
      break;
    }
    default:
      break;
  }
}

std::unique_ptr<Product> MakeTovrel(const std::string& fileName) {
  return std::make_unique<Tovrel>(fileName);
}

}  // namespace orvane
