#include "ui/conversion_run.h"

namespace orvane::ui {

ConversionRun::ConversionRun(std::shared_ptr<Product> product, std::string outFileName,
                             RunSettings settings, QObject* parent)
    : QObject(parent),
      product_(product),
      convert_(std::move(product), std::move(outFileName), settings) {}

ConversionRun::~ConversionRun() {
  Stop();
  Wait();
}

void ConversionRun::Start() {
  worker_ = std::thread([this] {
    RunProgress progress{
        .show = [this] { emit shown(); },
        .update = [this](int percent) { emit progressed(percent); },
        .hide = [this] { emit hidden(); },
    };
    result_ = convert_.Run(progress);
    emit finished();
  });
}

void ConversionRun::Wait() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace orvane::ui
