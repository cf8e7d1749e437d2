#include "readers/tovrel/tovrel.h"

#include "core/bytes.h"
#include "readers/registry.h"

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

}  // namespace

Tovrel::Tovrel(std::string name) : LengthFramedProduct(std::move(name)) {
  FillTypes({
      kGpsType,
      {"AP", {"Channel", "Index", "Address", "RSSI", "WEP", "STA Mode"}},
      {"AP Search", {"Channel #", "Address", "Actual Ch."}},
      {"Multipath", {"Channel", "Correlation Data", "Channel RSSI", "STA Mode"}},
      {"PER", {"Channel", "PER"}},
      {"Full PER Data",
       {"Channel", "1MB PER", "2MB PER", "5.5MB PER", "11MB PER", "1MB Usage", "2MB Usage",
        "5.5MB Usage", "11MB Usage", "STA Mode"}},
      {"Spectrum", {"Channel", "Individual RSSI", "Channel RSSI"}},
      {"SSID Data", {"Address", "SSID"}},
      {"Survey Data", {"Channel", "Address", "Actual Ch.", "RSSI"}},
      {"Other Fields", {"Firmware Version", "Serial Number", "Serial Output Enabled", "Marker"}},
  });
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

int Tovrel::FieldRepeat(int type, int field) const {
  if (type == kMultipathData && field == 1) return kCorrelationValues;
  if (type == kSpectrumData && field == 1) return kSpectrumLevelsWritten;
  return 1;
}

void Tovrel::AppendTypeValues(int t) {
  switch (t) {
    case kGpsData:
      AppendGpsFields(kGpsData);
      break;
    case kApData:
      PutUnsigned(t, 0, ap_[0]);
      PutUnsigned(t, 1, ap_[1]);
      PutMac(t, 2, &ap_[2]);
      PutSigned(t, 3, ap_[8]);
      PutOnOff(t, 4, ap_[9]);
      PutStaMode(t, 5, ap_[10]);
      break;
    case kApSearchData:
      // A search without result leaves the whole type out of the line, delimiters included.
      if (apSearch_[0] == kNoSearchResult) break;
      PutUnsigned(t, 0, apSearch_[0]);
      PutMac(t, 1, &apSearch_[1]);
      PutUnsigned(t, 2, apSearch_[7]);
      break;
    case kMultipathData:
      PutUnsigned(t, 0, multipath_[0]);
      if (FieldOn(t, 1)) {
        // Correlation is in 1/2048 units; the line shows it as a percentage. Room for every
        // value is made once and the texts written in place.
        const size_t start = line.size();
        line.resize(start + kCorrelationValues * (kMaxPercent2048Text + 1));
        char* p = line.data() + start;
        for (int i = 0; i < kCorrelationValues; ++i) {
          p = orvane::PutPercent2048(p, GetLeU16(&multipath_[static_cast<size_t>(1 + 2 * i)]));
          *p++ = delimiter;
        }
        line.resize(static_cast<size_t>(p - line.data()));
      }
      PutSigned(t, 2, multipath_[45]);
      PutStaMode(t, 3, multipath_[46]);
      break;
    case kPerData:
      PutUnsigned(t, 0, per_[0]);
      PutLevel256(t, 1, GetLeS16(&per_[1]));
      break;
    case kFullPerData:
      PutUnsigned(t, 0, fullPer_[0]);
      // Four PER values, then the usage of the same four rates.
      for (int i = 0; i < 8; ++i) {
        PutLevel256(t, 1 + i, GetLeS16(&fullPer_[static_cast<size_t>(1 + 2 * i)]));
      }
      PutStaMode(t, 9, fullPer_[17]);
      break;
    case kSpectrumData:
      PutUnsigned(t, 0, spectrum_[0]);
      if (FieldOn(t, 1)) {
        // Levels are 1/256 dB above the floor.
        const size_t start = line.size();
        line.resize(start + kSpectrumLevelsWritten * (kMaxLevel256Text + 1));
        char* p = line.data() + start;
        for (int i = 0; i < kSpectrumLevelsWritten; ++i) {
          p = orvane::PutLevel256(
              p, GetLeS16(&spectrum_[static_cast<size_t>(1 + 2 * i)]) + kSpectrumFloor);
          *p++ = delimiter;
        }
        line.resize(static_cast<size_t>(p - line.data()));
      }
      PutSigned(t, 2, spectrum_[65]);
      break;
    case kSsidData:
      PutMac(t, 0, &ssidData_[0]);
      PutText(t, 1, &ssidData_[6], 32);
      break;
    case kSurveyData:
      PutUnsigned(t, 0, survey_[0]);
      PutMac(t, 1, &survey_[1]);
      PutUnsigned(t, 2, survey_[7]);
      PutSigned(t, 3, survey_[8]);
      break;
    case kOtherFields:
      PutText(t, 0, firmwareVersion_.data(), firmwareVersion_.size());
      PutText(t, 1, serialNumber_.data(), serialNumber_.size());
      PutOnOff(t, 2, serialOutputEnabled_);
      PutUnsigned(t, 3, marker_);
      break;
    default:
      break;
  }
}

std::unique_ptr<Product> MakeTovrel(const std::string& fileName) {
  return std::make_unique<Tovrel>(fileName);
}

}  // namespace orvane
