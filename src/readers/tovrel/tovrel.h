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
  // Stores the record read last; returns its RecordKind.
  int32_t Fold();
  void Report();

  // Payloads as the file lays them out; the text forms read them at their offsets.
  std::array<uint8_t, 17> header_{};
  std::array<uint8_t, 11> ap_{};
  std::array<uint8_t, 47> multipath_{};
  std::array<uint8_t, 66> spectrum_{};
  std::array<uint8_t, 8> apSearch_{};
  std::array<uint8_t, 3> per_{};
  std::array<uint8_t, 38> ssidData_{};
  std::array<uint8_t, 18> fullPer_{};
  std::array<uint8_t, 9> survey_{};
  std::array<char, 9> firmwareVersion_{};
  std::array<char, 9> serialNumber_{};
  uint8_t serialOutputEnabled_ = 0;
  uint8_t marker_ = 0;
};

}  // namespace orvane
