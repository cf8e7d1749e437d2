#include "ui/survey_task.h"

namespace orvane::ui {

SurveyTask::SurveyTask(Work work, QObject* parent) : QObject(parent), work_(std::move(work)) {}

SurveyTask::~SurveyTask() {
  Stop();
  Wait();
}

void SurveyTask::Start() {
  worker_ = std::thread([this] {
    int last = -1;
    const std::function<void(int)> progress = [this, &last](int percent) {
      if (percent == last) return;
      last = percent;
      emit progressed(percent);
    };
    // The work catches what it can report; nothing may leave the thread and end the program.
    try {
      work_(stop_, progress);
    } catch (...) {
    }
    emit finished();
  });
}

void SurveyTask::Wait() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace orvane::ui
