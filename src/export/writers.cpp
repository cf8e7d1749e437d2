// Where the writers come from. CSV and WiGLE's CSV are part of every program; the workbook and
// the GIS writers need libraries that weigh a hundred shared objects between them (GDAL and its
// drivers' dependencies), which would cost every run, a text conversion of a small log
// included, a fifth of a second and tens of megabytes before main. They live in a module of
// their own, loaded the first time a format of theirs is asked for. The capture writer's
// libpcap brings the system's message bus and journal libraries along (a few milliseconds and
// megabytes at every start): it has a module of its own too, so a capture file does not pay
// for GDAL either.
#include <string>

#include "base/platform.h"
#include "export/formats.h"
#include "export/sinks.h"

namespace orvane {

namespace {

// Stands in for a writer whose module could not be loaded: the run fails at the start with the
// reason, and nothing is written.
class UnavailableSink final : public RowSink {
 public:
  explicit UnavailableSink(std::string reason) : error_(std::move(reason)) {}
  bool Open(const std::string&, std::span<const Column>, const SinkOptions&) override {
    return false;
  }
  bool Write(const Row&, const Position&) override { return false; }
  bool Commit() override { return false; }
  void Abort() override {}
  const std::string& Error() const override { return error_; }

 private:
  std::string error_;
};

}  // namespace

std::unique_ptr<RowSink> LoadModuleWriter(OutputFormat format) {
  using Make = RowSink* (*)(int format);
  const std::string module(FormatInfo(format).writer.module);
  const std::string folder = platform::ExecutableFolder();
  // Beside the program in the build tree; in the library folder once installed.
  const std::string paths[] = {folder + "/" + module,
                               folder + "/" ORVANE_MODULES_INSTALLED "/" + module};
  std::string error;
  for (const std::string& path : paths) {
    std::string why;
    if (void* make = platform::ModuleSymbol(path, FormatInfo(format).writer.entry, why)) {
      if (RowSink* sink = reinterpret_cast<Make>(make)(static_cast<int>(format)))
        return std::unique_ptr<RowSink>(sink);
      why = "the module has no writer for it";
    }
    if (error.empty()) error = why;
  }
  return std::make_unique<UnavailableSink>("the " + std::string(FormatInfo(format).label) +
                                           " writer is not available: " + error);
}

}  // namespace orvane
