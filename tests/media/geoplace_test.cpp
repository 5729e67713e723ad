/*
 * Tests the place lookup that turns a latitude and longitude into a town name. A small
 * tab-separated table checks the parsing and the choice rules: inside a big town's area, otherwise
 * the nearest within a limit, ties, and no wrap at the date line. The built-in gazetteer then
 * checks well-known cities, empty answers at sea and off the grid, the distance formula, and many
 * random lookups.
 */
#include "media/geoplace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace oc {
namespace {

// Positions in the gazetteer's form: degrees × 10,000.
std::string row(const std::string& name, double lat, double lon, long pop) {
  // Fields are name, lat, lon, the code XX and the population, tab-separated; for example 50.0
  // becomes 500000 and 8.0 becomes 80000.
  return name + "\t" + std::to_string(std::lround(lat * 10000)) + "\t" + std::to_string(std::lround(lon * 10000)) +
         "\tXX\t" + std::to_string(pop) + "\n";
}

// Degrees of latitude for `km` to the north.
double north(double km) { return km / 111.195; }

TEST(GeoPlace, RulesOnASmallTable) {
  // A city of 1,000,000 (area radius about 7.9 km) and a village of 500 10 km east of it.
  const double lat = 50.0, lon = 8.0;
  // Degrees of longitude per km at this latitude: cos 50° ≈ 0.643, so one degree is about 71.5 km
  // and 1 km about 0.014°.
  const double kmLon = 1.0 / (111.195 * std::cos(lat * std::numbers::pi / 180));
  // Six good rows and four odd lines; the count of 8 below means two odd lines are dropped, while
  // NoPop (no population field) and BadPop (non-numeric population) are kept.
  std::string table = row("Bigtown", lat, lon, 1000000) + row("Hamlet", lat, lon + 10 * kmLon, 500) +
                      row("Zero", 20.5, 20.5, 0) + row("FirstTie", 30.0, 30.1, 10) + row("SecondTie", 30.0, 29.9, 10) +
                      row("East", 10.0, 179.95, 100000) +
                      "broken line\n" + "Bad\tx\t1\n" + "NoPop\t405000\t50000\n" + "BadPop\t405000\t60000\tXX\tmany\n";
  GeoIndex index = GeoIndex::fromTsv(table);
  EXPECT_EQ(index.size(), 8u);
  struct {
    const char* what;
    double lat, lon;
    std::string want;
  } cases[] = {
      {"city centre", lat, lon, "Bigtown"},
      {"6 km from the city, 4 km from the village: inside the city's area", lat, lon + 6 * kmLon, "Bigtown"},
      {"1 km from the village, 9 km from the city: the nearest", lat, lon + 9 * kmLon, "Hamlet"},
      {"30 km from anything", lat + north(30), lon + 10 * kmLon, ""},
      {"20 km north of the village: the nearest within 25 km", lat + north(20), lon + 10 * kmLon, "Hamlet"},
      {"population 0 at its very position", 20.5, 20.5, "Zero"},
      {"population 0 nearby is still the nearest", 20.5 + north(1), 20.5, "Zero"},
      {"equal distance: the first one visited", 30.0, 30.0, "SecondTie"},
      {"a line without population", 40.5, 5.0, "NoPop"},
      {"no wrap-around at 180°", 10.0, -179.95, ""},
      {"open sea", -40.0, -120.0, ""},
  };
  // An empty string means no place was chosen.
  for (const auto& c : cases) EXPECT_EQ(index.nearest(c.lat, c.lon), c.want) << c.what;
}

TEST(GeoPlace, BuiltInGazetteer) {
  // The built-in table is loaded and must hold more than 100,000 places.
  ASSERT_GT(geoLoad().size(), 100000u);
  struct {
    double lat, lon;
    std::string want;
  } cases[] = {
      {38.7223, -9.1393, "Lisbon"},
      {59.3326, 18.0649, "Stockholm"},
      {40.7608, -111.8910, "Salt Lake City"},
      {35.6895, 139.6917, "Tokyo"},
      {-33.8688, 151.2093, "Sydney"},
      {0.0, -30.0, ""},    // Atlantic
      {-75.0, 0.0, ""},    // Antarctica
      {91.0, 0.0, ""},     // off the grid
  };
  for (const auto& c : cases) EXPECT_EQ(nearestPlace(c.lat, c.lon), c.want) << c.lat << "," << c.lon;
  // One degree of latitude on the equator, the same km figure that north() uses.
  EXPECT_NEAR(geoKm(0, 0, 1, 0), 111.195, 0.01);
  // Lisbon to Madrid, allowed within 3 km of 503.
  EXPECT_NEAR(geoKm(38.7223, -9.1393, 40.4168, -3.7038), 503, 3);  // Lisbon - Madrid

  // Many lookups anywhere on the globe: none may fail, and most of them are sea.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> la(-90, 90), lo(-180, 180);
  size_t named = 0;
  for (int i = 0; i < 10000; ++i) named += !nearestPlace(la(rng), lo(rng)).empty();
  // Most of the globe is sea or far from a town, so not every point may get a name.
  EXPECT_LT(named, 10000u);
}

}  // namespace
}  // namespace oc
