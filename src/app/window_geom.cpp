/*
 * Reads and writes the window geometry as a JSON object in the config folder. Loading rejects the
 * whole record when any field has the wrong type or an integer outside int range. A record that is
 * not maximised is also rejected when it is smaller than 400 by 300.
 */
#include "app/window_geom.h"

#include <limits>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/json.h"

namespace oc {
namespace {

bool readInt(const Json& obj, const char* key, int& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return true;  // absent fields keep their zero value
  if (!it->is_number_integer()) return false;
  auto v = it->get<int64_t>();
  // A value such as 5000000000 fits in int64_t but not in int, so the record is refused rather
  // than truncated.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

std::string winFile() { return configFile("window.json"); }

std::optional<WinGeom> loadWinGeom() {
  auto text = readFile(winFile());
  if (!text) return std::nullopt;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) return std::nullopt;
  WinGeom g;
  if (!readInt(*json, "X", g.X) || !readInt(*json, "Y", g.Y) || !readInt(*json, "W", g.W) ||
      !readInt(*json, "H", g.H))
    return std::nullopt;
  if (auto it = json->find("Maximised"); it != json->end()) {
    if (!it->is_boolean()) return std::nullopt;
    g.Maximised = it->get<bool>();
  }
  if (!g.Maximised && (g.W < 400 || g.H < 300)) return std::nullopt;
  return g;
}

void saveWinGeom(const WinGeom& g) {
  Json obj = {{"X", g.X}, {"Y", g.Y}, {"W", g.W}, {"H", g.H}, {"Maximised", g.Maximised}};
  (void)writeFileAtomic(winFile(), dumpJson(obj));
}

}  // namespace oc
