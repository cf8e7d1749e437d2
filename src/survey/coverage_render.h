// The quick-look of a coverage map, drawn with Qt: the levels in the colour scale of
// LevelColour, the walked track over them, the marked access points, a scale bar, and the
// legend in dBm (QuickLookLayoutOf says where each goes). The command line saves it beside the
// GeoTIFF; the window shows the same image.
#pragma once

#include <QByteArray>
#include <QImage>
#include <string>

#include "survey/coverage.h"

namespace orvane::survey {

// Needs a QGuiApplication (fonts); safe on any thread once it exists.
QImage RenderCoverage(const CoverageGrid& grid);

// The image as PNG bytes; empty when it cannot be encoded.
QByteArray PngBytes(const QImage& image);

}  // namespace orvane::survey
