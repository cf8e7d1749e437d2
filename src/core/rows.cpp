#include "core/rows.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

namespace orvane {

std::string_view TrimPadding(std::string_view text, Padding padding) {
  // A loop rather than find_last_not_of(" \0"), which looks each byte up in the set with a call
  // of its own: a padded name is mostly padding, and its writers trim it on every line.
  const auto pad = [](char c) { return c == ' ' || c == '\0'; };
  switch (padding) {
    case Padding::kNone:
      return text;
    case Padding::kTrailing: {
      // Eight spaces at a time first: a name is padded with spaces to its field's width.
      constexpr std::string_view kSpaces = "        ";
      size_t end = text.size();
      while (end >= kSpaces.size() && text.substr(end - kSpaces.size(), kSpaces.size()) == kSpaces)
        end -= kSpaces.size();
      while (end > 0 && pad(text[end - 1])) --end;
      return end == 0 ? std::string_view{} : text.substr(0, end);
    }
    case Padding::kLeading: {
      size_t first = 0;
      while (first < text.size() && pad(text[first])) ++first;
      return first == text.size() ? std::string_view{} : text.substr(first);
    }
  }
  return text;
}

bool ParseNumber(std::string_view text, double& value) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (text.empty()) return false;
  // from_chars takes no leading '+', which no value of ours has; anything after the number
  // ("2D Fix") makes the value text.
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

namespace {

// Windows-1252's characters for 0x80-0x9F; the five bytes it leaves undefined map to the C1
// control characters of the same value, as decoders commonly do.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void PutCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the UTF-8 sequence at `p`; 0 when it is not a valid, shortest-form sequence.
size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& c) {
  const unsigned char b = *p;
  size_t n;
  char32_t min;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

void AppendUtf8(std::string& out, std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  const unsigned char* p = begin;
  while (p < end) {
    char32_t c;
    const size_t n = DecodeUtf8(p, end, c);
    if (n == 0) break;
    p += n;
  }
  if (p == end) {
    out.append(bytes);
    return;
  }
  for (p = begin; p < end; ++p)
    PutCodePoint(out, *p >= 0x80 && *p < 0xA0 ? kCp1252High[*p - 0x80] : char32_t{*p});
}

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string Legal(std::string_view title, bool identifiers) {
  std::string name;
  if (!identifiers) {
    name = title;
  } else {
    for (char ch : title) {
      const auto u = static_cast<unsigned char>(ch);
      const bool ok = u < 0x80 && (std::isalnum(u) || ch == '_');
      // One '_' for a run of other characters: "Latitude (Dec. Deg.)" -> "Latitude_Dec_Deg".
      if (ok)
        name.push_back(ch);
      else if (!name.empty() && name.back() != '_')
        name.push_back('_');
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    if (name.empty()) name = "field";
    if (std::isdigit(static_cast<unsigned char>(name.front()))) name.insert(0, "_");
  }
  return name;
}

std::string Cut(std::string name, size_t maxLength) {
  if (maxLength > 0 && name.size() > maxLength) name.resize(maxLength);
  return name;
}

}  // namespace

std::vector<std::string> UniqueColumnNames(std::span<const Column> columns, size_t maxLength,
                                           bool identifiers) {
  std::vector<std::string> base;
  base.reserve(columns.size());
  std::map<std::string, int> occurs;
  for (const Column& c : columns) {
    base.push_back(Legal(c.title, identifiers));
    ++occurs[Lower(Cut(base.back(), maxLength))];
  }
  std::vector<std::string> names;
  names.reserve(columns.size());
  std::set<std::string> taken;
  std::map<std::string, int> numbered;
  // Names that stay as they are are taken first, so a numbered one never claims them.
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string cut = Cut(base[i], maxLength);
    if (occurs[Lower(cut)] == 1) taken.insert(Lower(cut));
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string cut = Cut(base[i], maxLength);
    const std::string key = Lower(cut);
    if (occurs[key] == 1) {
      names.push_back(cut);
      continue;
    }
    std::string name;
    int& n = numbered[key];
    do {
      const std::string suffix = "_" + std::to_string(++n);
      std::string stem = base[i];
      if (maxLength > 0 && stem.size() + suffix.size() > maxLength)
        stem.resize(maxLength > suffix.size() ? maxLength - suffix.size() : 0);
      name = stem + suffix;
    } while (taken.count(Lower(name)) != 0);
    taken.insert(Lower(name));
    names.push_back(name);
  }
  return names;
}

}  // namespace orvane
