// Offline reverse geocoding: a GPS position to the name of the place it lies in,
// from the gazetteer of populated places compiled into the program (the gzip
// resource "cities.tsv": name, latitude and longitude in 1/10,000 degrees, country,
// population; GeoNames data, CC BY 4.0). A place whose area holds the position wins,
// the most populous first; otherwise the nearest place within 25 km.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oc {

// Great-circle distance in km between two positions in degrees (haversine).
double geoKm(double lat1, double lon1, double lat2, double lon2);

// A gazetteer in one-degree cells. Built once, then only read: lookups may run on
// several threads at once.
class GeoIndex {
 public:
  // The rows of a "cities.tsv" text; malformed lines are skipped.
  static GeoIndex fromTsv(std::string_view text);

  // The place for a position, or "" when nothing qualifies.
  std::string nearest(double lat, double lon) const;
  size_t size() const { return rows_.size(); }

 private:
  struct Row {
    double lat, lon;
    int64_t pop;
    uint32_t nameAt, nameLen;
  };
  std::string names_;            // every name, back to back
  std::vector<Row> rows_;        // grouped by cell, file order within a cell
  std::vector<uint32_t> cells_;  // cell number -> first row; cells_[c + 1] ends it
};

// The built-in gazetteer, decompressed and indexed on the first call (concurrent
// first callers wait for it); empty when the resource cannot be read.
const GeoIndex& geoLoad();
// Starts geoLoad on a thread of its own unless it has run or runs already.
void geoLoadInBackground();

// The place for a position from the built-in gazetteer, or "".
std::string nearestPlace(double lat, double lon);

// The built-in resource as compiled in (gzip).
std::string_view gazetteerResource();

}  // namespace oc
