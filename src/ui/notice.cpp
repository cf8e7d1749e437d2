/*
 * Gives a notice its caption by kind and its text from printf-style arguments; FormatNotice only
 * gathers its arguments into a va_list for FormatNoticeV.
 */
#include "ui/notice.h"

#include <cstdio>

namespace orvane::ui {

NoticeStyle StyleOf(NoticeKind kind) {
  switch (kind) {
    case kWarning:
      return {"Warning"};
    case kError:
      return {"Error"};
    case kInformation:
    default:
      return {"Information"};
  }
}

std::string FormatNoticeV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  // This pass only measures, on a copy, since reading a va_list uses it up and the second pass
  // needs args unread.
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return {};
  // The extra byte holds the terminating null, dropped by the resize: "abc" gives n = 3 and a
  // buffer of 4.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string FormatNotice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatNoticeV(format, args);
  va_end(args);
  return text;
}

}  // namespace orvane::ui
