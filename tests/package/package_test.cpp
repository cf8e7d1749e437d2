// The package's text files against the program: every format has its file type, every option
// its place in the man page and the completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "readers/registry.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::ReadFile;

std::string Packaging(const std::string& name) {
  return ReadFile(std::string(ORVANE_SOURCE_DIR) + "/packaging/" + name);
}

std::string Without(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

TEST(Package, EveryFormatHasItsFileTypeAndTheDesktopEntryOpensIt) {
  const std::string mime = Packaging("orvane-mime.xml");
  const std::string desktop = Packaging("orvane.desktop");
  for (const LogFormat* f : Formats()) {
    SCOPED_TRACE(f->key);
    const std::string type = "application/x-orvane-" + std::string(f->key);
    EXPECT_NE(mime.find("<mime-type type=\"" + type + "\">"), std::string::npos);
    EXPECT_NE(desktop.find(type + ";"), std::string::npos);
    // The generic ".log" extension is never claimed; identifiers of two letters are too weak
    // to sniff by.
    if (f->pattern != "*.log") {
      EXPECT_NE(mime.find("<glob pattern=\"" + std::string(f->pattern) + "\"/>"),
                std::string::npos);
    }
    for (const IdentifierRow& row : f->rows) {
      if (row.identifier.size() < 3) continue;
      EXPECT_NE(mime.find("offset=\"" + std::to_string(row.offset) + "\" value=\"" +
                          std::string(row.identifier) + "\""),
                std::string::npos)
          << row.identifier;
    }
  }
  EXPECT_EQ(mime.find("*.log"), std::string::npos);
}

TEST(Package, ManPageAndCompletionCoverEveryOption) {
  const std::string man = Without(Packaging("orvane.1.in"), '\\');
  const std::string completion = Packaging("orvane.bash-completion");
  std::set<std::string> options;
  for (const char* help : {" --help", " convert --help", " types --help"}) {
    const std::string text = CommandOutput(std::string(ORVANE_BIN) + help);
    const std::regex option("(^|[ ,])(--?[a-z][a-z-]*)");
    for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
      options.insert((*i)[2]);
  }
  ASSERT_TRUE(options.contains("--output-dir"));
  for (const std::string& o : options) {
    SCOPED_TRACE(o);
    EXPECT_NE(man.find(o), std::string::npos);
    if (o != "--version") {
      EXPECT_NE(completion.find(o), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orvane
