/*
 * Carries paths between the window's QString and the encoded file names the target functions take,
 * and answers questions about an output by asking those functions. Each question about an output's
 * files passes the companions of the chosen format, so a format written as several files is
 * checked as a whole. RefuseOutput joins the checks: first whether the name suits the format, then
 * whether the output is the input.
 */
#include "ui/output_naming.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string_view>
#include <system_error>

#include "core/convert.h"
#include "core/target.h"

namespace orvane::ui {

namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString DefaultOutput(const QString& input, OutputFormat format) {
  return QFile::decodeName(
      DefaultOutputName(QFile::encodeName(input).toStdString(), format).c_str());
}

QString WithFormatExtension(const QString& path, OutputFormat format) {
  // Zero means no match, so an empty extension never counts, and the strict comparison makes the
  // order of the formats irrelevant.
  qsizetype longest = 0;
  for (const OutputFormatInfo& info : OutputFormats()) {
    const QString extension = FromView(info.extension);
    if (extension.size() > longest && path.endsWith(extension, Qt::CaseInsensitive))
      longest = extension.size();
  }
  if (longest == 0) return path;
  return path.left(path.size() - longest) + FromView(FormatInfo(format).extension);
}

// The suffix is what follows the last dot, whether or not a format uses it: "walk.v2" stays as it
// is, "walk" gains the extension.
QString WithExtensionIfNone(const QString& path, OutputFormat format, bool* extended) {
  *extended = QFileInfo(path).suffix().isEmpty();
  return *extended ? path + FromView(FormatInfo(format).extension) : path;
}

std::string OutputFileName(const QString& shown) {
  std::string fileName = QFile::encodeName(shown).toStdString();
  // The same file in the current directory, spelled so that it no longer equals "-".
  if (fileName == "-") fileName = "./-";
  return fileName;
}

std::vector<std::filesystem::path> OutputFiles(const std::string& fileName, OutputFormat format) {
  std::vector<std::filesystem::path> parts;
  for (const std::string& file :
       TargetFiles(fileName, {.companions = FormatInfo(format).companions}))
    parts.emplace_back(file);
  return parts;
}

bool OutputHoldsFiles(const std::string& fileName, OutputFormat format) {
  const std::vector<std::filesystem::path> parts = OutputFiles(fileName, format);
  // With an error code the check does not throw: a part whose status cannot be read counts as no
  // regular file, and the search goes on.
  std::error_code error;
  return std::any_of(parts.begin(), parts.end(), [&error](const std::filesystem::path& part) {
    return std::filesystem::is_regular_file(part, error);
  });
}

bool OutputExists(const std::string& fileName, OutputFormat format) {
  return AnyTargetFileExists(fileName, {.companions = FormatInfo(format).companions});
}

bool NamesTheInput(const std::string& fileName, OutputFormat format, const std::string& input) {
  return FindInputAmongOutputs(fileName, {.companions = FormatInfo(format).companions}, {&input, 1})
      .has_value();
}

std::optional<OutputRefusal> RefuseOutput(const std::string& fileName, OutputFormat format,
                                          const std::string& input) {
  if (const std::string why = TargetMismatch(format, fileName); !why.empty())
    return OutputRefusal{.text = "Cannot create the output file: " + why + ".",
                         .statusLine = false};
  // Refused before anybody is asked whether to replace it: the answer could only be wrong.
  if (NamesTheInput(fileName, format, input)) {
    // No run has taken place; the result is filled in by hand so that DescribeResult words the
    // refusal.
    RunResult refused;
    refused.status = RunStatus::kOutputIsInput;
    return OutputRefusal{.text = DescribeResult(refused, input, fileName), .statusLine = true};
  }
  return std::nullopt;
}

}  // namespace orvane::ui
