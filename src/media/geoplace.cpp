/*
 * Builds an index of populated places from the gzip resource and answers which place a position
 * lies in. fromTsv parses tab-separated rows, drops those outside the grid, and sorts the rest
 * into one-degree cells by counting; nearest then searches only the 3×3 cells around the position.
 * The built-in index is decompressed and built once behind a once_flag, either on the first
 * geoLoad or earlier on a detached thread from geoLoadInBackground; after that it is only read.
 */
#include "media/geoplace.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>

#include "media/gazetteer_data.h"

namespace oc {
namespace {

constexpr double kEarthDiameterKm = 12742.0;
constexpr double kFallbackKm = 25.0;
constexpr int kLatCells = 181;  // ⌊lat⌋ + 90 for -90 ... 90
constexpr int kLonSpan = 400;   // cell number = (⌊lat⌋ + 90) × 400 + (⌊lon⌋ + 180)
constexpr int kCellCount = kLatCells * kLonSpan;

// The cell number of a position, or -1 outside the grid.
int cellOf(double lat, double lon) {
  // Example: 48.2, 16.37 gives 138 and 196, so the cell is 138 × 400 + 196 = 55396. Latitude 90
  // still lands in row 180, and the negated test also sends NaN to -1.
  double la = std::floor(lat) + 90, lo = std::floor(lon) + 180;
  if (!(la >= 0 && la < kLatCells && lo >= 0 && lo < kLonSpan)) return -1;
  return int(la) * kLonSpan + int(lo);
}

// The radius of the area a place covers: 0.25 km per √(inhabitants / 1000).
double areaKm(int64_t pop) { return 0.25 * std::sqrt(double(pop) / 1000.0); }

bool parseInt(std::string_view s, int64_t& out) {
  // from_chars takes no leading '+', so it is dropped first; the whole text must be a number, and
  // empty text fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

std::string gunzip(std::string_view data) {
  std::string out;
  z_stream z{};
  // 16 + MAX_WBITS asks zlib for the gzip wrapper; if setup fails the result is empty, and so is
  // the index built from it.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Whatever came out before an error stays: the rows read so far are kept.
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return out;
}

std::once_flag loadOnce;
const GeoIndex* builtIn = nullptr;

void loadBuiltIn() {
  // The index is built once and never freed, so the reference that geoLoad returns stays valid;
  // call_once makes concurrent first callers wait for that one build.
  std::call_once(loadOnce, [] { builtIn = new GeoIndex(GeoIndex::fromTsv(gunzip(gazetteerResource()))); });
}

}  // namespace

double geoKm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double rad = std::numbers::pi / 180.0;
  double p1 = lat1 * rad, p2 = lat2 * rad, dp = p2 - p1, dl = (lon2 - lon1) * rad;
  double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Haversine, with the diameter standing for 2 × radius; min keeps rounding from pushing asin's
  // argument past 1.
  return kEarthDiameterKm * std::asin(std::sqrt(std::min(1.0, a)));
}

GeoIndex GeoIndex::fromTsv(std::string_view text) {
  struct Parsed {
    Row row;
    int cell;
  };
  GeoIndex index;
  std::vector<Parsed> parsed;
  parsed.reserve(text.size() / 30);
  std::vector<uint32_t> counts(kCellCount + 1, 0);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::string_view fields[5];
    size_t n = 0;
    // Splits on tabs. Only the first five fields are kept, but n counts all of them, so a line
    // with two fields (n = 2) is dropped below.
    for (size_t start = 0;; ++n) {
      size_t tab = line.find('\t', start);
      if (n < 5) fields[n] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) {
        ++n;
        break;
      }
      start = tab + 1;
    }
    int64_t lat = 0, lon = 0, pop = 0;
    if (n < 3 || !parseInt(fields[1], lat) || !parseInt(fields[2], lon)) continue;
    if (n > 4 && !parseInt(fields[4], pop)) pop = 0;
    // Coordinates are whole 1/10,000 degrees: 482000 becomes 48.2. nameAt is the length of names_
    // before this name is appended, which stays right because a skipped line appends nothing.
    Row row{double(lat) / 10000.0, double(lon) / 10000.0, pop, uint32_t(index.names_.size()),
            uint32_t(fields[0].size())};
    int cell = cellOf(row.lat, row.lon);
    if (cell < 0) continue;  // no cell holds it, so no lookup could ever see it
    index.names_.append(fields[0]);
    parsed.push_back({row, cell});
    ++counts[size_t(cell) + 1];
  }
  index.cells_.assign(kCellCount + 1, 0);
  // Prefix sums of the counts: cells_[c] is the first row of cell c, and cells_[c + 1] is one past
  // its last.
  for (int c = 0; c < kCellCount; ++c) index.cells_[c + 1] = index.cells_[c] + counts[c + 1];
  index.rows_.resize(parsed.size());
  std::vector<uint32_t> next(index.cells_.begin(), index.cells_.end() - 1);
  for (const auto& p : parsed) index.rows_[next[p.cell]++] = p.row;  // stable: file order per cell
  return index;
}

std::string GeoIndex::nearest(double lat, double lon) const {
  if (rows_.empty() || !std::isfinite(lat) || !std::isfinite(lon)) return {};
  const Row* nearest = nullptr;
  double nearestKm = std::numeric_limits<double>::max();
  const Row* chosen = nullptr;
  int64_t chosenPop = -1;
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj) {
      // The 3×3 cells around the position, so a place just across a cell edge is still seen; cells
      // outside the grid are skipped.
      int cell = cellOf(lat + di, lon + dj);
      if (cell < 0) continue;
      for (uint32_t i = cells_[cell]; i < cells_[cell + 1]; ++i) {
        const Row& r = rows_[i];
        double d = geoKm(lat, lon, r.lat, r.lon);
        if (d < nearestKm) {
          nearestKm = d;
          nearest = &r;
        }
        // Among the places whose area covers the position, the most populous wins. Equal
        // populations keep the first one found, and chosenPop starting at -1 lets a population of
        // 0 qualify.
        if (d <= areaKm(r.pop) && r.pop > chosenPop) {
          chosen = &r;
          chosenPop = r.pop;
        }
      }
    }
  auto name = [&](const Row* r) { return names_.substr(r->nameAt, r->nameLen); };
  // A winner with an empty name falls back to the nearest place, which must lie within 25 km.
  if (chosen && chosen->nameLen > 0) return name(chosen);
  if (!nearest || nearestKm > kFallbackKm) return {};
  return name(nearest);
}

const GeoIndex& geoLoad() {
  loadBuiltIn();
  return *builtIn;
}

void geoLoadInBackground() {
  static std::once_flag started;
  // The thread is detached; a later geoLoad waits on the same once_flag while the build is still
  // running.
  std::call_once(started, [] { std::thread(loadBuiltIn).detach(); });
}

std::string nearestPlace(double lat, double lon) { return geoLoad().nearest(lat, lon); }

std::string_view gazetteerResource() { return {kGazetteerGz, kGazetteerGzSize}; }

}  // namespace oc
