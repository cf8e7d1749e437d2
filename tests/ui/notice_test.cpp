#include "ui/notice.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::ui {
namespace {

TEST(Notice, TextIsFormattedWholeAndArgumentsStayLiteral) {
  EXPECT_EQ(FormatNotice("Not a Valid WLAN File."), "Not a Valid WLAN File.");
  EXPECT_EQ(FormatNotice("Cannot open %s.", "/logs/walk1.vt3"), "Cannot open /logs/walk1.vt3.");
  // A percent sign in a path is text, not a conversion.
  EXPECT_EQ(FormatNotice("%s", "/logs/100%s done.vt3"), "/logs/100%s done.vt3");
  // Longer than the old 127-character box: nothing is cut.
  std::string path(300, 'p');
  EXPECT_EQ(FormatNotice("Cannot create %s: denied", path.c_str()),
            "Cannot create " + path + ": denied");
}

}  // namespace
}  // namespace orvane::ui
