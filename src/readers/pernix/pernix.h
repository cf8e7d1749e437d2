// Reader of the Pernix receiver's logs (".pnx").
//
// The shared length framing (readers/lengthframed), with its own record types: access points, a
// followed access point with its hopping parameters and timer, a 79-channel spectrum, PER, network
// names and a marker. Every measurement record replaces the last one of its kind and asks for one
// output line showing the latest value of every selected type.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "readers/lengthframed/length_framed.h"
#include "readers/pernix/fields.h"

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
  // Stores the record read last; returns its RecordKind.
  int32_t Fold();
  void Report();

  // Payloads as the file lays them out; the text forms read them at their offsets.
  std::array<uint8_t, 19> header_{};
  std::array<uint8_t, 10> ap_{};
  std::array<uint8_t, 20> follow_{};
  std::array<uint8_t, pernix::kSpectrumChannels> spectrum_{};
  std::array<uint8_t, 3> per_{};
  std::array<uint8_t, 38> ssidData_{};
  uint8_t marker_ = 0;
};

}  // namespace orvane
