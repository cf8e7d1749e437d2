// Reader of the Pernix receiver's logs (".pnx").
//
// The shared length framing (readers/lengthframed), with its own record types: access points, a
// followed access point with its hopping parameters and timer, a 79-channel spectrum, PER, network
// names and a marker. Every measurement record replaces the last one of its kind and asks for one
// output line showing the latest value of every selected type.
#pragma once

#include <cstdint>
#include <string>

#include "readers/lengthframed/length_framed.h"
#include "readers/pernix/fields.h"
#include "readers/pernix/records.h"

namespace orvane {

class Pernix final : public LengthFramedProduct {
 public:
  // Data types, in table order.
  using TypeIndex = pernix::TypeIndex;
  using enum pernix::TypeIndex;

  explicit Pernix(std::string fileName);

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
  pernix::ApRecord ap_;
  pernix::FollowRecord follow_;
  pernix::SpectrumRecord spectrum_;
  pernix::PerRecord per_;
  lengthframed::SsidRecord ssid_;
  uint8_t marker_ = 0;
};

}  // namespace orvane
