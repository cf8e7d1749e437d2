// An indoor survey opened in QGIS as a surveyor opens it: the floor plan, the coverage map in
// the plan's metres, the access-point table and the converted lines, one over the other in one
// project, drawn together.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/paths.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::Capture;
using testing::ShellQuote;
using testing::TempDir;

// A PNG's height in pixels, from its header; 0 for anything else.
uint32_t PngHeight(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return 0;
  if (head[1] != 'P' || head[2] != 'N' || head[3] != 'G') return 0;
  return uint32_t{head[20]} << 24 | uint32_t{head[21]} << 16 | uint32_t{head[22]} << 8 | head[23];
}

// Each layer valid, in the map's system of plan metres (drawn as it is, never reprojected),
// lying within the map, and drawing something there; then all of them drawn together. Prints
// one line per layer and one for the whole picture.
constexpr const char* kScript = R"(import sys
from qgis.core import (QgsApplication, QgsCoordinateTransform, QgsMapRendererParallelJob,
                       QgsMapSettings, QgsProject, QgsRasterLayer, QgsUnitTypes, QgsVectorLayer)
from qgis.PyQt.QtCore import QSize
from qgis.PyQt.QtGui import QColor

app = QgsApplication([], False)
app.initQgis()
plan_path, map_path, aps_path, lines_path = sys.argv[1:5]
project = QgsProject.instance()
tif = QgsRasterLayer(map_path, "map")
plan = QgsRasterLayer(plan_path, "plan")
aps = QgsVectorLayer(aps_path, "aps", "ogr")
lines = QgsVectorLayer(lines_path, "lines", "ogr")
# The plan's world file places it in metres; a picture has no coordinate system of its own, and
# QGIS gives it the project's.
plan.setCrs(tif.crs())
layers = [lines, aps, tif, plan]  # top first
project.addMapLayers(layers)
project.setCrs(tif.crs())


def drawn(shown):
    settings = QgsMapSettings()
    settings.setLayers(shown)
    settings.setDestinationCrs(tif.crs())
    settings.setExtent(tif.extent())
    settings.setOutputSize(QSize(320, 160))
    settings.setBackgroundColor(QColor(255, 255, 255))
    job = QgsMapRendererParallelJob(settings)
    job.start()
    job.waitForFinished()
    image = job.renderedImage()
    # Every pixel: the plan's walls are lines a pixel wide, which a sample of every other pixel
    # misses wherever the map's extent puts them on odd ones.
    inked, colours = 0, set()
    for y in range(image.height()):
        for x in range(image.width()):
            rgb = image.pixel(x, y) & 0xFFFFFF
            colours.add(rgb)
            inked += rgb != 0xFFFFFF
    return inked / (image.width() * image.height()), len(colours)


for layer in layers:
    crs = layer.crs()
    through = QgsCoordinateTransform(crs, tif.crs(), project)
    ink, _ = drawn([layer])
    print(layer.name(), layer.isValid(), crs.isValid() and not crs.isGeographic(),
          QgsUnitTypes.toString(crs.mapUnits()), crs.description(), through.isShortCircuited(),
          layer.extent().intersects(tif.extent()), ink > 0.001)
ink, colours = drawn(layers)
print("all", ink > 0.05, colours > 8)
)";

TEST(QgisOverlay, ThePlanTheMapAndTheLayersOfAnIndoorSurveyLieOneOverAnother) {
  if (std::system("/usr/bin/python3 -c 'import qgis.core' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "PyQGIS (python3-qgis) is not installed: scripts/install-deps installs it";
  TempDir dir;
  const std::string log = dir.Path("floor.vt3"), markers = dir.Path("markers.csv"),
                    plan = dir.Path("plan.png");
  const std::string synth =
      std::string(testing::SynthProgram()) + " vt3 --walk indoor --seed 3 --size 150000 -o " +
      ShellQuote(log) + " --markers-out " + ShellQuote(markers) + " --plan-out " + ShellQuote(plan);
  ASSERT_EQ(std::system(synth.c_str()), 0) << synth;
  // The tool draws 20 pixels a metre, the plan's (0, 0) at the bottom left corner.
  const uint32_t height = PngHeight(plan);
  ASSERT_GT(height, 0u);
  const std::string orvane = testing::OrvaneProgram();
  const std::string tif = dir.Path("map.tif"), aps = dir.Path("aps.gpkg"),
                    lines = dir.Path("lines.gpkg");
  const std::string runs[] = {
      orvane + " coverage -q " + ShellQuote(log) + " -o " + ShellQuote(tif) + " --markers " +
          ShellQuote(markers) + " --plan " + ShellQuote(plan) +
          " --plan-scale 20 --plan-origin 0," + std::to_string(height),
      orvane + " aps -q " + ShellQuote(log) + " -f gpkg -o " + ShellQuote(aps) + " --markers " +
          ShellQuote(markers),
      orvane + " convert -q " + ShellQuote(log) + " -f gpkg -o " + ShellQuote(lines) +
          " -t 'AP/Sta Data=MAC Address,RSSI' --markers " + ShellQuote(markers),
  };
  for (const std::string& run : runs) ASSERT_EQ(std::system(run.c_str()), 0) << run;
  // Georeferenced as the README says, once the map is made (a plan with a world file needs no
  // scale): a pixel is 5 cm, the top left pixel's centre half a pixel in from the corner.
  char world[160];
  std::snprintf(world, sizeof world, "0.05\n0\n0\n-0.05\n0.025\n%.3f\n", height / 20.0 - 0.025);
  dir.Write("plan.pgw", std::string(world));
  const std::string script = dir.Write("overlay.py", std::string(kScript));
  int status = -1;
  const std::string out = Capture(
      "QT_QPA_PLATFORM=offscreen /usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(plan) +
          " " + ShellQuote(tif) + " " + ShellQuote(aps) + " " + ShellQuote(lines) + " 2>/dev/null",
      &status);
  EXPECT_EQ(status, 0);
  // The plan's picture has no system of its own: it takes the map's.
  EXPECT_EQ(out,
            "lines True True meters Floor plan True True True\n"
            "aps True True meters Floor plan True True True\n"
            "map True True meters Floor plan True True True\n"
            "plan True True meters Floor plan True True True\n"
            "all True True\n");
}

}  // namespace
}  // namespace orvane
