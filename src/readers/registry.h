// The one table of readers. A new format is one folder under src/readers and one row here.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/identify.h"

namespace orvane {

// Each reader folder defines its factory; it returns null while the reader is not built.
std::unique_ptr<Product> MakeTovrel(const std::string& fileName);
std::unique_ptr<Product> MakeQuastrel(const std::string& fileName);
std::unique_ptr<Product> MakeVT3(const std::string& fileName);
std::unique_ptr<Product> MakeVTA(const std::string& fileName);
std::unique_ptr<Product> MakePernix(const std::string& fileName);

std::span<const ReaderRow> ReaderTable();

// Identification against the table above.
std::optional<Identified> IdentifyLog(const std::string& path, std::string* reason = nullptr);

}  // namespace orvane
