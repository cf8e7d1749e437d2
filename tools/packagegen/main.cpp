// orvane-packagegen: writes the package's text files from the log formats' descriptors and the
// output formats' table, so neither a new log format nor a new output format needs a hand edit
// here: the man page's format list, the bash completion's formats and log patterns, the desktop
// entry's file types and the file types themselves (name, comment, glob and identifier bytes).
//
//   orvane-packagegen TEMPLATE_DIR OUTPUT_DIR VERSION
//
// Each template (TEMPLATE_DIR/NAME.in) is copied to OUTPUT_DIR/NAME with every @WORD@ replaced;
// a word nobody defines is an error, so a misspelt one never reaches the package.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "export/formats.h"
#include "readers/registry.h"

namespace {

using namespace orvane;

// File name extensions that many programs write: a survey log that ends in one is recognised by
// its identifier bytes only, never by its name.
constexpr std::string_view kGenericExtensions[] = {"log", "txt", "dat", "bin"};

// Identifiers shorter than this match too many files of other kinds to sniff by.
constexpr size_t kShortestMagic = 3;

std::string MimeType(const LogFormat& f) {
  return "application/x-orvane-" + std::string(f.key);
}

// The extension of a "*.ext" pattern; empty for any other pattern.
std::string_view Extension(std::string_view pattern) {
  if (pattern.size() < 3 || pattern.substr(0, 2) != "*.") return {};
  const std::string_view ext = pattern.substr(2);
  return ext.find_first_of("*?[") == std::string_view::npos ? ext : std::string_view{};
}

bool IsGeneric(std::string_view extension) {
  for (std::string_view generic : kGenericExtensions)
    if (extension == generic) return true;
  return false;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Xml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A magic string value: the shared MIME database reads backslash escapes in it, so a backslash
// and a byte that is not printable go as octal escapes.
std::string MagicValue(std::string_view identifier) {
  std::string out;
  for (unsigned char c : identifier) {
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return Xml(out);
}

// The file types: one per log format, by its pattern unless that is generic, and by each
// identifier long enough to sniff. An identifier at the very start of a file is the kind other
// formats' magic tests too, so it weighs less than one that stands further in.
std::string MimeTypes() {
  std::string xml;
  for (const LogFormat* f : Formats()) {
    xml += "  <mime-type type=\"" + MimeType(*f) + "\">\n";
    xml += "    <comment>" + Xml(f->description) + " survey log</comment>\n";
    if (const std::string_view ext = Extension(f->pattern); !ext.empty() && !IsGeneric(ext))
      xml += "    <glob pattern=\"" + Xml(f->pattern) + "\"/>\n";
    std::vector<const IdentifierRow*> rows;
    for (const IdentifierRow& row : f->rows)
      if (row.identifier.size() >= kShortestMagic) rows.push_back(&row);
    if (!rows.empty()) {
      bool further = true;
      for (const IdentifierRow* row : rows) further = further && row->offset > 0;
      xml += std::string("    <magic priority=\"") + (further ? "60" : "55") + "\">\n";
      for (const IdentifierRow* row : rows)
        xml += "      <match type=\"string\" offset=\"" + std::to_string(row->offset) +
               "\" value=\"" + MagicValue(row->identifier) + "\"/>\n";
      xml += "    </magic>\n";
    }
    xml += "  </mime-type>\n";
  }
  xml.pop_back();
  return xml;
}

std::string DesktopMimeTypes() {
  std::string list;
  for (const LogFormat* f : Formats()) list += MimeType(*f) + ";";
  return list;
}

// The log extensions the completion offers, in both cases: "vt3|vta|...|VT3|VTA|...".
std::string LogExtensions() {
  std::vector<std::string> lower;
  std::set<std::string> seen;
  for (const LogFormat* f : Formats())
    if (const std::string_view ext = Extension(f->pattern); !ext.empty())
      if (seen.insert(std::string(ext)).second) lower.emplace_back(ext);
  std::string out;
  for (const std::string& ext : lower) out += (out.empty() ? "" : "|") + ext;
  for (const std::string& ext : lower) out += "|" + Upper(ext);
  return out;
}

std::string Keys(bool OutputFormatInfo::*capability, std::string_view separator) {
  std::string keys;
  for (const OutputFormatInfo& f : OutputFormats())
    if (!capability || f.*capability)
      keys.append(keys.empty() ? "" : std::string(separator)).append(f.key);
  return keys;
}

// The man page's list of output formats: each key in bold with its note in parentheses, the keys
// without a note grouped with the next one on one line; commas between, "or" before the last.
std::string ManFormats() {
  const std::span<const OutputFormatInfo> formats = OutputFormats();
  auto after = [&](size_t i) -> std::string {
    if (i + 1 == formats.size()) return ".";
    return i + 2 == formats.size() ? " or" : ",";
  };
  std::string troff;
  for (size_t first = 0; first < formats.size();) {
    size_t last = first;
    while (last + 1 < formats.size() && formats[last].manual.empty()) ++last;
    const bool noted = !formats[last].manual.empty();
    std::string line = first == last && noted ? ".B " : ".BR ";
    for (size_t i = first; i <= last; ++i) {
      line += formats[i].key;
      if (i < last) line += " \"" + after(i) + " \" ";
    }
    if (!noted) line += " \"" + after(last) + "\"";
    troff += line + "\n";
    if (noted) {
      const std::string_view note = formats[last].manual;
      const size_t lastLine = note.rfind('\n');
      const bool request = note[lastLine == std::string_view::npos ? 0 : lastLine + 1] == '.';
      troff += "(" + std::string(note) + (request ? " )" : ")") + after(last) + "\n";
    }
    first = last + 1;
  }
  troff.pop_back();
  return troff;
}

// The example log of the man page: a walk saved by the first format's unit.
std::string ExampleLog() {
  return "walk." + std::string(Extension(Formats().front()->pattern));
}

bool Expand(const std::string& templatePath, const std::string& outputPath,
            const std::map<std::string, std::string>& words) {
  std::ifstream in(templatePath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "orvane-packagegen: cannot read %s\n", templatePath.c_str());
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t end = i + 1;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
    if (text[i] != '@' || end == i + 1 || end == text.size() || text[end] != '@') {
      out += text[i++];
      continue;
    }
    const std::string word = text.substr(i + 1, end - i - 1);
    const auto hit = words.find(word);
    if (hit == words.end()) {
      std::fprintf(stderr, "orvane-packagegen: %s: no value for @%s@\n", templatePath.c_str(),
                   word.c_str());
      return false;
    }
    out += hit->second;
    i = end + 1;
  }
  std::ofstream file(outputPath, std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  if (!file) {
    std::fprintf(stderr, "orvane-packagegen: cannot write %s\n", outputPath.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orvane-packagegen TEMPLATE_DIR OUTPUT_DIR VERSION\n");
    return 2;
  }
  const std::string from = argv[1];
  const std::string to = argv[2];
  const std::map<std::string, std::string> words = {
      {"PROJECT_VERSION", argv[3]},
      {"MIME_TYPES", MimeTypes()},
      {"DESKTOP_MIME_TYPES", DesktopMimeTypes()},
      {"LOG_EXTENSIONS", LogExtensions()},
      {"EXAMPLE_LOG", ExampleLog()},
      {"OUTPUT_FORMAT_KEYS", Keys(nullptr, " ")},
      {"OUTPUT_FORMATS", ManFormats()},
      {"TITLES_FORMATS", Keys(&OutputFormatInfo::titles, ", ")},
      {"EOL_FORMATS", Keys(&OutputFormatInfo::eol, ", ")},
      {"APPENDING_FORMATS", Keys(&OutputFormatInfo::appends, " or ")},
  };
  for (const char* name :
       {"orvane.1", "orvane.bash-completion", "orvane.desktop", "orvane-mime.xml"})
    if (!Expand(from + "/" + name + ".in", to + "/" + name, words)) return 1;
  return 0;
}
