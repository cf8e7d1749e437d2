# Coverage maps. The collection of the sightings is plain C++ over the core, linked into every
# program (orvane_coverage). The gridding and the GeoTIFF (GDAL) and the quick-look (Qt Gui)
# are a module, orvane-coverage.so, which `orvane coverage` loads when it has a map to make:
# linked into the command line they would cost every text conversion the loading of GDAL's and
# Qt's libraries. The window, which has Qt already, may link orvane_coverage_maps instead.
set(ORVANE_COVERAGE_MODULE orvane-coverage.so)
set(ORVANE_COVERAGE_INSTALLED "../${CMAKE_INSTALL_LIBDIR}/orvane/${ORVANE_COVERAGE_MODULE}")

add_library(orvane_coverage STATIC survey/coverage.cpp survey/coverage_marks.cpp
            survey/coverage_loader.cpp survey/pipeline.cpp survey/markers.cpp)
orvane_view(orvane_coverage core base gps survey)
# Requirements are read and checked before any log is, without GDAL.
target_sources(orvane_coverage PRIVATE survey/requirements.cpp)
target_link_libraries(orvane_coverage PUBLIC orvane_survey)
target_compile_definitions(orvane_coverage PRIVATE
  ORVANE_COVERAGE_MODULE="${ORVANE_COVERAGE_MODULE}"
  ORVANE_COVERAGE_INSTALLED="${ORVANE_COVERAGE_INSTALLED}")
orvane_warnings(orvane_coverage)

find_package(GDAL CONFIG QUIET)
if(NOT TARGET GDAL::GDAL)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GDALPC REQUIRED IMPORTED_TARGET gdal)
  add_library(GDAL::GDAL ALIAS PkgConfig::GDALPC)
endif()
find_package(Qt6 COMPONENTS Gui QUIET)
if(NOT Qt6_FOUND)
  message(STATUS "Qt 6 Gui not found: coverage maps are not built")
  return()
endif()

# The grid, the GeoTIFF and the quick-look, over the collection and the lower layers' libraries
# (position-independent, so the module links them as the programs do).
add_library(orvane_coverage_maps STATIC survey/coverage_grid.cpp survey/coverage_render.cpp
            survey/plan.cpp)
orvane_view(orvane_coverage_maps core base gps export survey)
target_sources(orvane_coverage_maps PRIVATE survey/tile_layer.cpp)
target_link_libraries(orvane_coverage_maps PUBLIC orvane_coverage orvane_checked_files GDAL::GDAL
                      Qt6::Gui)
orvane_warnings(orvane_coverage_maps)

add_library(orvane_coverage_module MODULE survey/coverage_module.cpp)
set_target_properties(orvane_coverage_module PROPERTIES PREFIX "" OUTPUT_NAME orvane-coverage
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
orvane_view(orvane_coverage_module core base gps export survey)
target_link_libraries(orvane_coverage_module PRIVATE orvane_coverage_maps)
orvane_warnings(orvane_coverage_module)
if(NOT ORVANE_SANITIZE AND NOT ORVANE_TSAN AND NOT ORVANE_FUZZ)
  target_link_options(orvane_coverage_module PRIVATE -Wl,--no-undefined)
endif()
install(TARGETS orvane_coverage_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/orvane)
