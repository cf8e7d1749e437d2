// One conversion run on a worker thread of its own. The run itself is the core's; this object
// only carries its progress back to the window as queued signals, so the gauge is painted on the
// window's thread and the worker never waits for it.
#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <thread>

#include "core/convert.h"

namespace orvane::ui {

class ConversionRun : public QObject {
  Q_OBJECT

 public:
  // Converts with `selection`, whatever the window's selection becomes meanwhile. Construct on
  // the thread that owns the product.
  ConversionRun(std::shared_ptr<Product> product, const Selection& selection,
                std::string outFileName, RunSettings settings, QObject* parent = nullptr);
  // Stops a run still under way and waits for it.
  ~ConversionRun() override;

  // Starts the worker; throws std::system_error when no thread can be had, and the run is then
  // as if never started.
  void Start();
  // Honoured between records; may be called any number of times.
  void Stop() { convert_.RequestStop(); }
  // Waits for the worker to end. After `finished` has been delivered it returns at once.
  void Wait();

  const std::shared_ptr<Product>& RunProduct() const { return product_; }
  const std::string& OutFileName() const { return convert_.OutFileName(); }
  // Whether the output existed when the run was made: a run that writes nothing then leaves it as
  // it was, else leaves nothing at all.
  void SetOutputExisted(bool existed) { outputExisted_ = existed; }
  bool OutputExisted() const { return outputExisted_; }
  // How the run ended; read it once `finished` has been delivered (or after Wait).
  const RunResult& Result() const { return result_; }

 signals:
  void shown();
  void progressed(int percent);
  void hidden();
  // The last signal of a run.
  void finished();

 private:
  std::shared_ptr<Product> product_;
  DataConvert convert_;
  RunResult result_;
  bool outputExisted_ = true;
  std::thread worker_;
};

}  // namespace orvane::ui
