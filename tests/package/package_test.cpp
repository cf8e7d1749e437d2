// The package's text files, as the build generates them, against the program: every log format
// has its file type, every output format and option its place in the man page and the completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/formats.h"
#include "readers/registry.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::ReadFile;

std::string Packaging(const std::string& name) {
  return ReadFile(std::string(testing::PackageFolder()) + "/" + name);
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
  const std::string man = Without(Packaging("orvane.1"), '\\');
  const std::string completion = Packaging("orvane.bash-completion");
  std::set<std::string> options;
  for (const char* help : {" --help", " convert --help", " types --help"}) {
    const std::string text = CommandOutput(std::string(testing::OrvaneProgram()) + help);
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

// The words of `text` between `from` and `to`, split at white space, commas and quotes.
std::vector<std::string> WordsBetween(const std::string& text, const std::string& from,
                                      const std::string& to) {
  const size_t start = text.find(from);
  const size_t end = text.find(to, start == std::string::npos ? 0 : start + from.size());
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string part = text.substr(start + from.size(), end - start - from.size());
  std::vector<std::string> words;
  const std::regex word("[^\\s,\"{}]+");
  for (std::sregex_iterator i(part.begin(), part.end(), word), e; i != e; ++i)
    words.push_back(i->str());
  return words;
}

// The command line's choices, its help, the completion and the man page name exactly the output
// formats of the table, in its order; the completion offers every log format's extension.
TEST(Package, HelpCompletionAndManPageListTheOutputFormatsOfTheTable) {
  std::vector<std::string> keys;
  for (const OutputFormatInfo& f : OutputFormats()) keys.emplace_back(f.key);
  const std::string help = CommandOutput(std::string(testing::OrvaneProgram()) + " convert --help");
  EXPECT_EQ(WordsBetween(help, "-f,--format TEXT:{", "}"), keys);
  const std::string completion = Packaging("orvane.bash-completion");
  EXPECT_EQ(WordsBetween(completion, "-f | --format)\n      COMPREPLY=($(compgen -W", "--"), keys);
  // The man page's list: each key in bold, on a line of its own (".B key") or with others
  // (".BR key \", \" key"), outside the notes in parentheses after them.
  const std::string man = Packaging("orvane.1");
  const std::string heading = "\\-\\-format \" \\fIFORMAT\\fR\"\n";
  ASSERT_NE(man.find(heading), std::string::npos);
  std::istringstream lines(man.substr(man.find(heading) + heading.size()));
  std::vector<std::string> listed;
  int depth = 0;
  for (std::string line; std::getline(lines, line) && line.rfind("Every format", 0) != 0;) {
    const bool item = depth == 0 && (line.rfind(".B ", 0) == 0 || line.rfind(".BR ", 0) == 0);
    depth += static_cast<int>(std::count(line.begin(), line.end(), '(') -
                              std::count(line.begin(), line.end(), ')'));
    if (!item) continue;
    for (const std::string& w : WordsBetween(line + "\n", " ", "\n"))
      if (w != "or" && w != ".") listed.push_back(w);
  }
  EXPECT_EQ(listed, keys);
  const size_t logs = completion.find("logs='@(") + 8;
  const std::string patterns =
      "|" + completion.substr(logs, completion.find(")'", logs) - logs) + "|";
  for (const LogFormat* f : Formats()) {
    const std::string ext(f->pattern.substr(f->pattern.find('.') + 1));
    EXPECT_NE(patterns.find("|" + ext + "|"), std::string::npos) << f->key;
  }
}

}  // namespace
}  // namespace orvane
