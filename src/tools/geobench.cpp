// Benchmark helper: the built-in gazetteer's load time and the speed of place
// lookups at random positions on land and sea. Prints two lines.
//
//   orlith-geobench [LOOKUPS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "media/geoplace.h"

int main(int argc, char** argv) {
  long lookups = argc > 1 ? std::atol(argv[1]) : 1000000;
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  size_t rows = oc::geoLoad().size();
  auto t1 = clock::now();
  std::mt19937 rng(1);
  // Where photos are taken: mostly in populated latitudes.
  std::uniform_real_distribution<double> lat(-45, 65), lon(-180, 180);
  size_t named = 0;
  auto t2 = clock::now();
  for (long i = 0; i < lookups; ++i) named += !oc::nearestPlace(lat(rng), lon(rng)).empty();
  auto t3 = clock::now();
  double loadMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
  double secs = std::chrono::duration<double>(t3 - t2).count();
  std::printf("gazetteer load: %.1f ms (%zu places, %zu bytes compressed)\n", loadMs, rows,
              oc::gazetteerResource().size());
  std::printf("nearestPlace: %.0f lookups/s (%ld lookups, %zu named)\n", double(lookups) / secs, lookups, named);
  return 0;
}
