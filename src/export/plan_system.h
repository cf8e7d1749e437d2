// The coordinate system of positions in a floor plan's metres (base/geodesy.h PlanMetres): a
// local engineering system in metres, x east and y north. GIS programs then draw and measure
// them in metres and never place them on the earth. A map and a layer of one plan name the same
// system, so they lie over one another.
#pragma once

#include <ogr_spatialref.h>

namespace orvane {

inline void PlanMetresSystem(OGRSpatialReference& srs) {
  srs.Clear();
  srs.SetLocalCS("Floor plan");
  srs.SetLinearUnits(SRS_UL_METER, 1.0);
}

}  // namespace orvane
