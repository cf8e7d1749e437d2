/*
 * Runs one conversion on a std::thread and turns its progress callbacks into Qt signals. The
 * worker stores the result before it emits its last signal, and the destructor stops and joins the
 * worker before any member goes away.
 */
#include "ui/conversion_run.h"

#include <exception>
#include <new>

namespace orvane::ui {

// product_ is declared before convert_, so it copies the pointer before the move empties the
// parameter.
ConversionRun::ConversionRun(std::shared_ptr<Product> product, const Selection& selection,
                             std::string outFileName, RunSettings settings, QObject* parent)
    : QObject(parent),
      product_(product),
      convert_(std::move(product), std::move(outFileName), settings, selection) {}

// Destroying a std::thread that is still joinable would end the program, so the join cannot be
// left out.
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
    // An exception leaving this thread would end the program: it becomes a result like any
    // other failure, and the window reports it.
    try {
      result_ = convert_.Run(progress);
    } catch (const std::bad_alloc&) {
      result_ = RunResult{.status = RunStatus::kNoResources, .reason = "out of memory"};
    } catch (const std::exception& e) {
      result_ = RunResult{.status = RunStatus::kNoResources,
                          .reason = std::string("unexpected error: ") + e.what()};
    } catch (...) {
      result_ = RunResult{.status = RunStatus::kNoResources, .reason = "unexpected error"};
    }
    // Emitted after result_ is set on every path, so a receiver can read it.
    emit finished();
  });
}

void ConversionRun::Wait() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace orvane::ui
