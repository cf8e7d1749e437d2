// Reader of the Tovrel receiver's logs (".tlf").
//
// The log is a stream of length-framed records. A few carry settings (firmware version, serial
// number, serial output, marker); every measurement record replaces the last one of its kind and
// asks for one output line, which shows the latest value of every selected type. The access
// point, multipath and full PER records come in a short form without the final STA mode byte,
// which then reads as "AP Only", and a long form with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "readers/lengthframed/length_framed.h"
#include "readers/tovrel/fields.h"
#include "readers/tovrel/records.h"

namespace orvane {

class Tovrel final : public LengthFramedProduct {
 public:
  // Data types, in table order.
  using TypeIndex = tovrel::TypeIndex;
  using enum tovrel::TypeIndex;

  explicit Tovrel(std::string fileName);

  int32_t ParseRecord() override;

 protected:
  void WriteValues(TextValues& out, int type) override;
  void WriteValues(CellValues& out, int type) override;

 private:
  template <class Out>
  void Values(Out& out, int type);
  // Decodes the record read last into its typed value and says which type it set; returns its
  // RecordKind. The one place that knows where a field lies in a payload.
  int32_t Fold();
  void Report();

  // The latest record of each kind, decoded.
  tovrel::ApRecord ap_;
  tovrel::ApSearchRecord apSearch_;
  tovrel::MultipathRecord multipath_;
  tovrel::PerRecord per_;
  tovrel::FullPerRecord fullPer_;
  tovrel::SpectrumRecord spectrum_;
  lengthframed::SsidRecord ssid_;
  tovrel::SurveyRecord survey_;
  tovrel::Settings settings_;
};

}  // namespace orvane
