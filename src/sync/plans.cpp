/*
 * Keeps the saved plan list and turns FreeFileSync profiles and Carbon Copy Cloner task files into
 * SyncPlan values. Both importers read through loadXml, which checks kind and size before parsing.
 * FreeFileSync settings are read straight from pugixml nodes into one base plan that each folder
 * pair copies. A CCC task file is first turned into a PlistValue tree by plistValue and then
 * queried through dictAt and textAt, which accept null at every level. setSyncPlans checks the
 * JSON's shape and its names before writing anything.
 */
#include "sync/plans.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <variant>

#include "core/settings.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "fs/local_fs.h"

namespace oc {
namespace {

// Profiles are a few kilobytes; anything far larger is not one.
constexpr off_t kMaxProfileBytes = 16 << 20;
// Property lists nest a few levels; a deeper one is hostile or broken.
constexpr int kMaxPlistDepth = 64;

// The cast to unsigned char keeps bytes above 0x7F from reaching isspace as negative values.
std::string trim(std::string_view s) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads and parses one XML file: no DTD, no entities beyond the five predefined
// ones, a size limit. The error names the file and what is wrong with it.
Result<std::unique_ptr<pugi::xml_document>> loadXml(const std::string& path) {
  // The stat comes before the read, so a folder, a device or an oversized file is refused without
  // reading it.
  OC_ASSIGN_OR_RETURN(FsStat st, localFs().stat(path));
  if (!st.isRegular()) return fail("keine Datei: " + path);
  // kMaxProfileBytes is 16 << 20, that is 16 MiB.
  if (st.size > kMaxProfileBytes) return fail("Datei zu groß für ein Profil: " + path);
  OC_ASSIGN_OR_RETURN(std::string data, readFile(path));
  auto doc = std::make_unique<pugi::xml_document>();
  // parse_default without parse_doctype: a DOCTYPE (and any entity it declares) is
  // skipped, never expanded.
  pugi::xml_parse_result r = doc->load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_auto);
  if (!r) return fail("kein gültiges XML: " + path + ": " + r.description() + " (Byte " + std::to_string(r.offset) + ")");
  // A document without a root element, such as one holding only a comment, is refused as well.
  if (!doc->document_element()) return fail("kein gültiges XML: " + path);
  return doc;
}

// A missing element is pugixml's null node, whose child_value is "", so absent settings read as
// empty text and fall to the defaults below.
std::string textOf(pugi::xml_node n) { return n.child_value(); }

// ---- FreeFileSync -------------------------------------------------------------

Result<std::vector<SyncPlan>> parseFFSFile(const std::string& file) {
  OC_ASSIGN_OR_RETURN(auto doc, loadXml(file));
  pugi::xml_node root = doc->document_element();
  pugi::xml_node sync = root.child("Synchronize");
  pugi::xml_node filter = root.child("Filter");

  SyncPlan base;
  std::string variant = textOf(sync.child("Variant"));
  std::string rightOnly = lower(sync.child("Differences").attribute("RightOnly").value());
  // "Mirror" is compared case-sensitively; Variant "TwoWay" with RightOnly="left" gives "update".
  base.Mode = variant == "Mirror" || rightOnly == "right" ? "mirror" : "update";
  // Only "size" in any case selects size comparison; a missing or other variant gives "datesize".
  base.Compare = lower(textOf(root.child("Compare").child("Variant"))) == "size" ? "size" : "datesize";
  // A missing element reads as "", which is not "false", so moves are detected.
  base.DetectMoves = lower(trim(textOf(sync.child("DetectMovedFiles")))) != "false";
  base.DeletePolicy =
      lower(textOf(sync.child("DeletionPolicy"))).find("permanent") != std::string::npos ? "permanent" : "trash";
  for (pugi::xml_node item : filter.child("Exclude").children("Item")) {
    std::string p = ffsPattern(textOf(item));
    if (!p.empty() && p != "*") base.Exclude.push_back(p);
  }
  for (pugi::xml_node item : filter.child("Include").children("Item")) {
    std::string p = ffsPattern(textOf(item));
    // Leading and trailing slashes go so each include is a plain rel: "/Music/" becomes "Music",
    // and "///" becomes "" and is dropped.
    size_t a = p.find_first_not_of('/'), b = p.find_last_not_of('/');
    p = a == std::string::npos ? "" : p.substr(a, b - a + 1);
    if (!p.empty() && p != "*") base.Include.push_back(p);
  }
  pugi::xml_node sizeMax = filter.child("SizeMax");
  base.MaxSizeMB = ffsSizeMB(sizeMax.attribute("Unit").value(), textOf(sizeMax));
  base.Dir = "ll";
  base.PatternVer = 2;

  std::string name = lastPathElement(file);
  // The match is case-sensitive, so ".FFS_GUI" stays part of the name.
  if (endsWith(name, ".ffs_gui")) name.resize(name.size() - 8);
  if (endsWith(name, ".ffs_batch")) name.resize(name.size() - 10);

  std::vector<pugi::xml_node> pairs;
  // The pairs are collected first so their count is known when the names are chosen.
  for (pugi::xml_node p : root.child("FolderPairs").children("Pair")) pairs.push_back(p);
  std::vector<SyncPlan> plans;
  for (size_t k = 0; k < pairs.size(); ++k) {
    std::string left = textOf(pairs[k].child("Left")), right = textOf(pairs[k].child("Right"));
    if (trim(left).empty() || trim(right).empty()) continue;
    SyncPlan plan = base;
    // Numbers count every pair, skipped ones too: when only pairs 1 and 3 have both sides, the
    // plans are "(1)" and "(3)".
    plan.Name = pairs.size() == 1 ? name : name + " (" + std::to_string(k + 1) + ")";
    plan.SrcPath = left;
    plan.DstPath = right;
    plans.push_back(std::move(plan));
  }
  return plans;
}

// ---- property lists ----------------------------------------------------------

struct PlistValue;
using PlistDict = std::map<std::string, PlistValue>;
using PlistArray = std::vector<PlistValue>;
struct PlistValue {
  std::variant<std::monostate, std::string, int64_t, double, bool, PlistDict, PlistArray> v;
};

// Answers nullopt past kMaxPlistDepth or for an unknown element; the caller then drops that value.
std::optional<PlistValue> plistValue(pugi::xml_node n, int depth) {
  if (depth > kMaxPlistDepth) return std::nullopt;
  std::string_view name = n.name();
  if (name == "dict") {
    PlistDict d;
    std::optional<std::string> key;
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      if (std::string_view(c.name()) == "key") {
        key = textOf(c);
        continue;
      }
      auto value = plistValue(c, depth + 1);
      // A value pairs with the key just before it; a value with no key is dropped, a second key
      // replaces the first, and a repeated key keeps its last value.
      if (value && key) d[*key] = std::move(*value);
      key.reset();
    }
    return PlistValue{std::move(d)};
  }
  if (name == "array") {
    PlistArray a;
    for (pugi::xml_node c : n.children())
      if (c.type() == pugi::node_element)
        if (auto value = plistValue(c, depth + 1)) a.push_back(std::move(*value));
    return PlistValue{std::move(a)};
  }
  // Data and date values are kept as their raw text.
  if (name == "string" || name == "data" || name == "date") return PlistValue{std::string(textOf(n))};
  if (name == "integer") {
    std::string t = trim(textOf(n));
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Any text that does not parse whole, such as "12abc", "" or an out-of-range number, becomes
    // 0.
    if (ec != std::errc() || p != t.data() + t.size()) v = 0;
    return PlistValue{v};
  }
  if (name == "real") {
    std::string t = trim(textOf(n));
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Only the error is checked here, so trailing text is accepted: "1.5x" gives 1.5.
    if (ec != std::errc()) v = 0;
    return PlistValue{v};
  }
  if (name == "true") return PlistValue{true};
  if (name == "false") return PlistValue{false};
  return std::nullopt;
}

// nullptr when d is null, the key is missing or the value is not a dict, so lookups chain without
// checks.
const PlistDict* dictAt(const PlistDict* d, const std::string& key) {
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : std::get_if<PlistDict>(&it->second.v);
}

std::string textAt(const PlistDict* d, const std::string& key) {
  if (!d) return "";
  auto it = d->find(key);
  if (it == d->end()) return "";
  const auto* s = std::get_if<std::string>(&it->second.v);
  return s ? *s : "";
}

// Joins the device's mount point with the volume-relative path: mnt "/Volumes/Backup/" and path
// "/Users/a" give "/Volumes/Backup/Users/a".
std::string cccResolvePath(const PlistDict* disk) {
  if (!disk) return "";
  std::string p = textAt(disk, "path");
  p.erase(0, p.find_first_not_of('/') == std::string::npos ? p.size() : p.find_first_not_of('/'));
  std::string m = textAt(dictAt(disk, "underlyingDevice"), "mnt");
  while (!m.empty() && m.back() == '/') m.pop_back();
  std::string out = p.empty() ? m : m + "/" + p;
  const std::string data = "/System/Volumes/Data";
  // Removes the "/System/Volumes/Data" prefix: "/System/Volumes/Data/Users/a" becomes "/Users/a".
  if (out.compare(0, data.size(), data) == 0) out.erase(0, data.size());
  // Mount "/" with an empty path leaves "" after the slash is stripped, which becomes "/".
  return out.empty() ? "/" : out;
}

void cccCollect(const PlistArray& rules, const std::string& prefix, std::vector<std::string>& out, int depth) {
  if (depth > kMaxPlistDepth) return;
  for (const auto& r : rules) {
    const auto* rule = std::get_if<PlistDict>(&r.v);
    // A rule that is not a dict gives null, textAt answers "" and the loop moves on, so rule is
    // never null below.
    std::string name = textAt(rule, "name");
    if (name.empty()) continue;
    std::string full = prefix.empty() ? name : prefix + "/" + name;
    int64_t flags = 0;
    if (auto it = rule->find("ruleFlags"); it != rule->end())
      if (const auto* n = std::get_if<int64_t>(&it->second.v)) flags = *n;
    // With bit 2 set (flags 2 or 3) the path becomes an anchored exclusion such as "/a/b" and its
    // children are not visited; otherwise the walk descends.
    if (flags & 2) {
      std::string pat = "/" + full;
      if (std::find(out.begin(), out.end(), pat) == out.end()) out.push_back(pat);
      continue;
    }
    if (auto it = rule->find("children"); it != rule->end())
      if (const auto* kids = std::get_if<PlistArray>(&it->second.v)) cccCollect(*kids, full, out, depth + 1);
  }
}

Result<std::vector<SyncPlan>> parseCCCFile(const std::string& file) {
  OC_ASSIGN_OR_RETURN(auto doc, loadXml(file));
  // The first element that is not "plist" is the value.
  pugi::xml_node top = doc->document_element();
  if (std::string_view(top.name()) == "plist") {
    // Skips whitespace and comments to the first element inside the plist.
    top = top.first_child();
    while (top && top.type() != pugi::node_element) top = top.next_sibling();
  }
  auto value = top ? plistValue(top, 0) : std::nullopt;
  const auto* dict = value ? std::get_if<PlistDict>(&value->v) : nullptr;
  const PlistDict* task = dictAt(dict, "task");
  // Without a "task" dict the file is refused and no plan comes back.
  if (!task) return fail("keine Carbon-Copy-Cloner-Aufgabe: " + file);

  SyncPlan plan;
  plan.Name = trim(textAt(task, "cccTaskName"));
  if (plan.Name.empty()) {
    plan.Name = lastPathElement(file);
    if (endsWith(plan.Name, ".ccctask")) plan.Name.resize(plan.Name.size() - 8);
  }
  plan.SrcPath = cccResolvePath(dictAt(task, "sourceDisk"));
  plan.DstPath = cccResolvePath(dictAt(task, "targetDisk"));
  if (const PlistDict* filter = dictAt(task, "rsync_filter"))
    if (auto it = filter->find("conventionalRules"); it != filter->end())
      if (const auto* rules = std::get_if<PlistArray>(&it->second.v)) cccCollect(*rules, "", plan.Exclude, 0);
  plan.Dir = "ll";
  plan.Mode = "mirror";
  plan.Compare = "datesize";
  plan.DetectMoves = true;
  plan.DeletePolicy = "trash";
  plan.PatternVer = 2;
  return std::vector<SyncPlan>{std::move(plan)};
}

}  // namespace

std::string getSyncPlans() { return readTextSetting(kSyncPlansSetting); }

Status setSyncPlans(const std::string& json) {
  // A blank text is stored as "[]"; otherwise the text is stored exactly as given, not
  // reserialised.
  std::string text = trim(json).empty() ? "[]" : json;
  auto parsed = parseJson(text);
  if (!parsed || !parsed->is_array()) return fail("Sync-Pläne nicht gespeichert: keine Liste von Plänen");
  std::set<std::string> names;
  for (const auto& p : *parsed) {
    if (!p.is_object()) return fail("Sync-Pläne nicht gespeichert: keine Liste von Plänen");
    auto name = p.find("name");
    // A plan without a string name counts as "", so two unnamed plans collide.
    std::string n = name != p.end() && name->is_string() ? name->get<std::string>() : "";
    if (!names.insert(n).second) return fail("Sync-Pläne nicht gespeichert: der Name „" + n + "“ kommt zweimal vor");
  }
  return writeTextSetting(kSyncPlansSetting, text);
}

std::string ffsPattern(const std::string& item) {
  std::string s = item;
  std::replace(s.begin(), s.end(), '\\', '/');
  s = trim(s);
  if (s.size() > 1 && s.compare(0, 2, "*/") == 0) s.erase(0, 2);
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Gives whole MB, rounding down: "2" GB gives 2048, "1500" KB gives 1, and 1048575 bytes give 0. A
// result of 0 means no limit, as does text that is not a positive whole number.
int64_t ffsSizeMB(const std::string& unit, const std::string& value) {
  std::string t = trim(value);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || v <= 0) return 0;
  std::string u = lower(unit);
  // The guard keeps v * 1024 from overflowing int64_t.
  if (u == "gb") return v > INT64_MAX / 1024 ? 0 : v * 1024;
  if (u == "mb") return v;
  if (u == "kb") return v / 1024;
  if (u == "byte" || u == "none") return v / 1048576;
  return 0;
}

Result<std::vector<SyncPlan>> importFFS(const std::string& path) {
  std::string where = expandHome(path);
  OC_ASSIGN_OR_RETURN(FsStat st, localFs().stat(where));
  // A path that is not a folder is parsed as one profile, and its error is returned.
  if (!st.isDir()) return parseFFSFile(where);
  // A folder: every profile in it, in name order. One that cannot be read is left
  // out; the others still come in.
  OC_ASSIGN_OR_RETURN(auto entries, localFs().list(where));
  std::vector<SyncPlan> plans;
  for (const auto& e : entries) {
    std::string n = lower(e.name);
    // The extension is matched without regard to case here.
    if (!endsWith(n, ".ffs_gui") && !endsWith(n, ".ffs_batch")) continue;
    // A profile that fails to parse adds nothing and raises no error.
    if (auto got = parseFFSFile(localFs().join(where, e.name)))
      for (auto& p : *got) plans.push_back(std::move(p));
  }
  return plans;
}

Result<std::vector<SyncPlan>> importCCC(const std::string& path) {
  std::string where = expandHome(path);
  // The stat's result is dropped; only its error is returned.
  OC_TRY(localFs().stat(where));
  return parseCCCFile(where);
}

}  // namespace oc
