// The one way the app tells the user something: a modal box of one of three kinds.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/platform.h"

namespace orvane::ui {

enum NoticeKind : int16_t {
  kInformation = 0,
  kWarning = 1,
  kError = 2,
};

struct NoticeStyle {
  std::string_view caption;
};

// The caption of a kind; an unknown kind is shown as information.
NoticeStyle StyleOf(NoticeKind kind);

// printf-style formatting of a notice text, whole however long it gets. Callers pass anything
// that comes from outside (paths, system reasons) as an argument, never as the format.
std::string FormatNotice(const char* format, ...) ORVANE_PRINTF_FORMAT(1, 2);
std::string FormatNoticeV(const char* format, va_list args) ORVANE_PRINTF_FORMAT(1, 0);

}  // namespace orvane::ui
