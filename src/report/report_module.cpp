// The entry point of the report's module (orvane-report.so).
#include <exception>
#include <new>

#include "report/report_job.h"

extern "C" __attribute__((visibility("default"))) bool orvane_make_report(
    orvane::report::ReportJob* job) {
  using Failure = orvane::report::ReportJob::Failure;
  try {
    return orvane::report::MakeReport(*job);
  } catch (const std::bad_alloc&) {
    job->failure = Failure::kOutput;
    job->error = "out of memory";
    return false;
  } catch (const std::exception& e) {
    // Nothing may cross the module's edge: the caller has no way to catch it.
    job->failure = Failure::kOutput;
    job->error = e.what();
    return false;
  }
}
