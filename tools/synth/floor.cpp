// What an indoor walk gives beside its log: the markers file a surveyor would write for it, the
// walker's true track, and a picture of the floor plan to draw maps over.
#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "synth/formats.h"

namespace orvane::synth {

namespace {

// Writes a grey picture as a PNG through GDAL.
bool Rasterise(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height,
               std::string& error) {
  GDALAllRegister();
  GDALDriverH mem = GDALGetDriverByName("MEM");
  GDALDriverH png = GDALGetDriverByName("PNG");
  if (!mem || !png) {
    error = "GDAL has no PNG driver";
    return false;
  }
  GDALDatasetH image = GDALCreate(mem, "", width, height, 1, GDT_Byte, nullptr);
  bool ok = image && GDALRasterIO(GDALGetRasterBand(image, 1), GF_Write, 0, 0, width, height,
                                  const_cast<uint8_t*>(pixels.data()), width, height, GDT_Byte, 0,
                                  0) == CE_None;
  if (ok) {
    // The scale as the picture's resolution (per centimetre, which the driver writes as PNG's
    // pixels per metre), and the origin in words.
    GDALSetMetadataItem(image, "TIFFTAG_XRESOLUTION", "0.2", nullptr);
    GDALSetMetadataItem(image, "TIFFTAG_YRESOLUTION", "0.2", nullptr);
    GDALSetMetadataItem(image, "TIFFTAG_RESOLUTIONUNIT", "3", nullptr);
    GDALSetMetadataItem(image, "Comment", kPlanScale, nullptr);
    const char* options[] = {"WRITE_METADATA_AS_TEXT=YES", nullptr};
    GDALDatasetH copy = GDALCreateCopy(png, path.c_str(), image, FALSE, const_cast<char**>(options),
                                       nullptr, nullptr);
    ok = copy != nullptr;
    if (copy) {
      // Closing writes the file; this GDAL's close says how it went only through the error.
      CPLErrorReset();
      GDALClose(copy);
      ok = CPLGetLastErrorType() < CE_Failure;
    }
  }
  if (image) GDALClose(image);
  if (!ok) {
    error = CPLGetLastErrorMsg();
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace

bool WriteMarkers(const std::string& path, const logbuild::SiteWalk& floor,
                  const std::vector<logbuild::TrackPoint>& track, bool texts, std::string& error) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = std::fputs("marker,x,y\n", out) >= 0;
  for (const logbuild::TrackPoint& p : track) {
    if (p.spot < 0) continue;
    const logbuild::FloorSpot& s = floor.Spots()[static_cast<size_t>(p.spot)];
    const std::string value = texts ? s.Text() : std::to_string(s.value);
    ok = ok && std::fprintf(out, "%s,%.2f,%.2f\n", value.c_str(), s.x, s.y) > 0;
  }
  return CloseWritten(out, path, ok, error);
}

bool WriteTrack(const std::string& path, const logbuild::SiteWalk& floor,
                const std::vector<logbuild::TrackPoint>& track, bool texts, std::string& error) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = std::fputs("Second,Time,X (m),Y (m),Marker\n", out) >= 0;
  for (const logbuild::TrackPoint& p : track) {
    std::string value;
    if (p.spot >= 0) {
      const logbuild::FloorSpot& s = floor.Spots()[static_cast<size_t>(p.spot)];
      value = texts ? s.Text() : std::to_string(s.value);
    }
    ok = ok && std::fprintf(out, "%llu,%02u:%02u:%02u,%.3f,%.3f,%s\n",
                            static_cast<unsigned long long>(p.second), p.hour, p.minute,
                            p.secondOfMinute, p.x, p.y, value.c_str()) > 0;
  }
  return CloseWritten(out, path, ok, error);
}

bool WritePlan(const std::string& path, const logbuild::SiteWalk& floor, std::string& error) {
  const int width = static_cast<int>(std::lround(floor.width() * kPlanPixelsPerMetre));
  const int height = static_cast<int>(std::lround(floor.depth() * kPlanPixelsPerMetre));
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
  // Walls 0.2 m thick, centred on their line and kept inside the picture.
  const double half = 0.1 * kPlanPixelsPerMetre;
  for (const logbuild::FloorWall& w : floor.Walls()) {
    const double left = std::min(w.x0, w.x1) * kPlanPixelsPerMetre - half;
    const double right = std::max(w.x0, w.x1) * kPlanPixelsPerMetre + half;
    const double top = (floor.depth() - std::max(w.y0, w.y1)) * kPlanPixelsPerMetre - half;
    const double bottom = (floor.depth() - std::min(w.y0, w.y1)) * kPlanPixelsPerMetre + half;
    const int c0 = std::clamp(static_cast<int>(std::floor(left)), 0, width);
    const int c1 = std::clamp(static_cast<int>(std::ceil(right)), 0, width);
    const int r0 = std::clamp(static_cast<int>(std::floor(top)), 0, height);
    const int r1 = std::clamp(static_cast<int>(std::ceil(bottom)), 0, height);
    for (int r = r0; r < r1; ++r)
      std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(r) * width + c0, c1 - c0, uint8_t{32});
  }
  // The error goes to the caller's message, not to GDAL's own on standard error.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const bool ok = Rasterise(path, pixels, width, height, error);
  CPLPopErrorHandler();
  return ok;
}

}  // namespace orvane::synth
