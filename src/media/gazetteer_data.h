// The built-in gazetteer as the build compiles it in: the gzip of "cities.tsv",
// made by src/tools/make_gazetteer.cpp from the GeoNames cities500 table.
#pragma once

#include <cstddef>

namespace oc {

extern const char kGazetteerGz[];
extern const size_t kGazetteerGzSize;

}  // namespace oc
