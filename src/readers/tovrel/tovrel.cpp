#include "readers/tovrel/tovrel.h"

#include "base/bytes.h"
#include "readers/tovrel/format.h"

namespace orvane {

namespace {

// The reader's own record types; those both receivers share are in lengthframed/records.h.
// tools/logbuild/tovrel.h keeps its own copy of these on purpose: a test log written from this
// table would carry a wrong number here into the tests that should catch it.
enum RecordType : uint8_t {
  kFirmwareVersion = 1,
  kApShort = 2,
  kMultipathShort = 3,
  kApSearch = 5,
  kSerialOutput = 8,
  kPer = 9,
  kSerialNumber = 15,
  kFullPerShort = 20,
  kSurvey = 21,
  kApLong = 23,
  kMultipathLong = 24,
  kFullPerLong = 25,
};
using enum lengthframed::SharedRecordType;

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

// The payload sizes each kind takes, whatever the length says; a short form lacks the final
// STA mode byte.
constexpr size_t kApBytes = 11;
constexpr size_t kMultipathBytes = 47;
constexpr size_t kFullPerBytes = 18;
constexpr size_t kSpectrumBytes = 66;

tovrel::ApRecord DecodeAp(const std::array<uint8_t, kApBytes>& p) {
  return {.channel = p[0],
          .index = p[1],
          .address = MacAddress::At(&p[2]),
          .rssi = static_cast<int8_t>(p[8]),
          .wep = p[9] != 0,
          .staMode = p[10]};
}

tovrel::MultipathRecord DecodeMultipath(const std::array<uint8_t, kMultipathBytes>& p) {
  tovrel::MultipathRecord m{
      .channel = p[0], .channelRssi = static_cast<int8_t>(p[45]), .staMode = p[46]};
  for (size_t i = 0; i < m.correlation.size(); ++i) m.correlation[i] = GetLeU16(&p[1 + 2 * i]);
  return m;
}

// Four PER values, then the usage of the same four rates.
tovrel::FullPerRecord DecodeFullPer(const std::array<uint8_t, kFullPerBytes>& p) {
  tovrel::FullPerRecord f{.channel = p[0], .staMode = p[17]};
  for (size_t i = 0; i < 4; ++i) {
    f.per[i] = GetLeS16(&p[1 + 2 * i]);
    f.usage[i] = GetLeS16(&p[9 + 2 * i]);
  }
  return f;
}

// Levels are 1/256 dB above the floor.
tovrel::SpectrumRecord DecodeSpectrum(const std::array<uint8_t, kSpectrumBytes>& p) {
  tovrel::SpectrumRecord s{.channel = p[0], .channelRssi = static_cast<int8_t>(p[65])};
  for (size_t i = 0; i < s.levels.size(); ++i)
    s.levels[i] = GetLeS16(&p[1 + 2 * i]) + kSpectrumFloor;
  return s;
}

tovrel::ApSearchRecord DecodeApSearch(const std::array<uint8_t, 8>& p) {
  return {.found = p[0] != kNoSearchResult,
          .channel = p[0],
          .address = MacAddress::At(&p[1]),
          .actualChannel = p[7]};
}

tovrel::SurveyRecord DecodeSurvey(const std::array<uint8_t, 9>& p) {
  return {.channel = p[0],
          .address = MacAddress::At(&p[1]),
          .actualChannel = p[7],
          .rssi = static_cast<int8_t>(p[8])};
}

}  // namespace

Tovrel::Tovrel(std::string name) : LengthFramedProduct(std::move(name)) {
  FillTypes(tovrel::kTypes);
  // A kind not yet logged shows as an all-zero record would: a spectrum at its floor, and a
  // search on channel 0 rather than none.
  spectrum_ = DecodeSpectrum({});
  apSearch_ = DecodeApSearch({});
}

int32_t Tovrel::ParseRecord() {
  if (!HasRecord()) return kStateOnly;
  const int32_t kind = Fold();
  if (observer_) [[unlikely]]
    Report();
  return kind;
}

int32_t Tovrel::Fold() {
  set_ = 0;
  switch (RecordType()) {
    case kHeader:
      // Both halves are 16-bit, so the extent cannot overflow.
      extent = DecodeHeader(2).Extent();
      return kExtent;
    case kFirmwareVersion:
      settings_.firmwareVersion = TextAt<8>(Payload<8>().data());
      set_ = TypeBit(kOtherFields);
      return kStateOnly;
    case kSerialNumber:
      settings_.serialNumber = TextAt<8>(Payload<8>().data());
      set_ = TypeBit(kOtherFields);
      return kStateOnly;
    case kSerialOutput:
      settings_.serialOutput = Payload<1>()[0] != 0;
      set_ = TypeBit(kOtherFields);
      return kStateOnly;
    case kMarker:
      settings_.marker = DecodeMarker();
      set_ = TypeBit(kOtherFields);
      return kStateOnly;
    case kApShort:
    case kApLong:
      ap_ = DecodeAp(Payload<kApBytes>(RecordType() == kApLong ? kApBytes : kApBytes - 1));
      set_ = TypeBit(kApData);
      return kDataLine;
    case kMultipathShort:
    case kMultipathLong:
      multipath_ = DecodeMultipath(Payload<kMultipathBytes>(
          RecordType() == kMultipathLong ? kMultipathBytes : kMultipathBytes - 1));
      set_ = TypeBit(kMultipathData);
      return kDataLine;
    case kFullPerShort:
    case kFullPerLong:
      fullPer_ = DecodeFullPer(
          Payload<kFullPerBytes>(RecordType() == kFullPerLong ? kFullPerBytes : kFullPerBytes - 1));
      set_ = TypeBit(kFullPerData);
      return kDataLine;
    case kSpectrum:
      spectrum_ = DecodeSpectrum(Payload<kSpectrumBytes>());
      set_ = TypeBit(kSpectrumData);
      return kDataLine;
    case kApSearch:
      apSearch_ = DecodeApSearch(Payload<8>());
      set_ = TypeBit(kApSearchData);
      return kDataLine;
    case kPer: {
      const auto p = Payload<3>();
      per_ = {.channel = p[0], .per = GetLeS16(&p[1])};
      set_ = TypeBit(kPerData);
      return kDataLine;
    }
    case kSsid:
      ssid_ = DecodeSsid();
      set_ = TypeBit(kSsidData);
      return kDataLine;
    case kSurvey:
      survey_ = DecodeSurvey(Payload<9>());
      set_ = TypeBit(kSurveyData);
      return kDataLine;
    case kGpsPosition:
      DecodeGpsPayload();
      set_ = TypeBit(kGpsData);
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
      PutUnsigned(out, ap::kChannel, ap_.channel);
      PutUnsigned(out, ap::kIndex, ap_.index);
      PutMac(out, ap::kAddress, ap_.address);
      PutSigned(out, ap::kRssi, ap_.rssi);
      PutOnOff(out, ap::kWep, ap_.wep);
      PutStaMode(out, ap::kStaMode, ap_.staMode);
      break;
    case tovrel::kApSearchData:
      // A search without result leaves the whole type out of the line, delimiters included.
      if (!apSearch_.found) break;
      PutUnsigned(out, ap_search::kChannel, apSearch_.channel);
      PutMac(out, ap_search::kAddress, apSearch_.address);
      PutUnsigned(out, ap_search::kActualChannel, apSearch_.actualChannel);
      break;
    case tovrel::kMultipathData:
      PutUnsigned(out, multipath::kChannel, multipath_.channel);
      // Correlation is in 1/2048 units; the line shows it as a percentage.
      out.template Series<kMaxPercent2048Text>(
          multipath::kCorrelation, tovrel::kCorrelationValues, [this](char* p, int i) {
            return PutPercent2048(p, multipath_.correlation[static_cast<size_t>(i)]);
          });
      PutSigned(out, multipath::kChannelRssi, multipath_.channelRssi);
      PutStaMode(out, multipath::kStaMode, multipath_.staMode);
      break;
    case tovrel::kPerData:
      PutUnsigned(out, per::kChannel, per_.channel);
      PutLevel(out, per::kPer, per_.per);
      break;
    case tovrel::kFullPerData:
      PutUnsigned(out, full_per::kChannel, fullPer_.channel);
      for (int i = 0; i < 4; ++i)
        PutLevel(out, full_per::kPer1Mb + i, fullPer_.per[static_cast<size_t>(i)]);
      for (int i = 0; i < 4; ++i)
        PutLevel(out, full_per::kUsage1Mb + i, fullPer_.usage[static_cast<size_t>(i)]);
      PutStaMode(out, full_per::kStaMode, fullPer_.staMode);
      break;
    case tovrel::kSpectrumData:
      PutUnsigned(out, spectrum::kChannel, spectrum_.channel);
      out.template Series<kMaxLevel16Text>(
          spectrum::kLevels, tovrel::kSpectrumLevelsWritten, [this](char* p, int i) {
            return PutLevel256(p, spectrum_.levels[static_cast<size_t>(i)]);
          });
      PutSigned(out, spectrum::kChannelRssi, spectrum_.channelRssi);
      break;
    case tovrel::kSsidData:
      PutMac(out, ssid::kAddress, ssid_.address);
      PutText(out, ssid::kSsid, ssid_.name.View());
      break;
    case tovrel::kSurveyData:
      PutUnsigned(out, survey::kChannel, survey_.channel);
      PutMac(out, survey::kAddress, survey_.address);
      PutUnsigned(out, survey::kActualChannel, survey_.actualChannel);
      PutSigned(out, survey::kRssi, survey_.rssi);
      break;
    case tovrel::kOtherFields:
      PutText(out, other::kFirmwareVersion, settings_.firmwareVersion.View());
      PutText(out, other::kSerialNumber, settings_.serialNumber.View());
      PutOnOff(out, other::kSerialOutput, settings_.serialOutput);
      PutUnsigned(out, other::kMarker, settings_.marker);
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

// What the record just decoded was, for a listener.
void Tovrel::Report() {
  if (RecordSet(kApData)) {
    // The record lists an access point: an infrastructure network's.
    ReportSighting(ap_.address, ap_.channel, ap_.rssi,
                   ap_.wep ? Privacy::kEncrypted : Privacy::kOpen, BssKind::kInfrastructure);
  } else if (RecordSet(kApSearchData)) {
    if (apSearch_.found)
      ReportSighting(apSearch_.address, apSearch_.actualChannel, std::nullopt, Privacy::kUnknown,
                     BssKind::kUnknown);
  } else if (RecordSet(kSurveyData)) {
    ReportSighting(survey_.address, survey_.actualChannel, survey_.rssi, Privacy::kUnknown,
                   BssKind::kUnknown);
  } else if (RecordSet(kSsidData)) {
    ReportSighting(ssid_);
  } else if (RecordSet(kSpectrumData)) {
    ReportSweep(spectrum_);
  } else if (RecordSet(kPerData)) {
    ReportPer(per_.channel, per_.per);
  } else if (RecordType() == kMarker) {
    ReportMarker(settings_.marker);
  }
}

std::unique_ptr<Product> MakeTovrel(const std::string& fileName) {
  return std::make_unique<Tovrel>(fileName);
}

}  // namespace orvane
