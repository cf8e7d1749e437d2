// The report's job inside its module: what the entry point runs, and what the tests run
// without loading the module.
#pragma once

#include "report/report.h"

namespace orvane::report {

// Needs no QGuiApplication: it makes one without a display for the call when the program has
// none.
bool MakeReport(ReportJob& job);

}  // namespace orvane::report
