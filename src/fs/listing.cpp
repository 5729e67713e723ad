/*
 * Turns file statuses into listing rows: permission text, octal mode, local modification time and
 * the hidden flag, plus the folders-first order. ModTimeFormatter keeps, for each UTC day, the
 * zone's offset and whether plain arithmetic agrees with localtime_r over the whole day. Long
 * listings can then format most stamps without the C library, and any day in doubt falls back to
 * formatModTime.
 */
#include "fs/listing.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <system_error>

#include "core/paths.h"

namespace oc {

std::string modeString(uint32_t p) {
  std::string s(9, '-');
  static const char letters[] = "rwx";
  for (int i = 0; i < 9; ++i)
    if (p & (0400u >> i)) s[i] = letters[i % 3];
  return s;
}

std::string modeOctalString(uint32_t p) {
  p &= 0777u;
  // The first digit is always 0 because the set-id and sticky bits are masked off; 0755 gives
  // "0755".
  char buf[4] = {'0', char('0' + (p >> 6)), char('0' + ((p >> 3) & 7)), char('0' + (p & 7))};
  return std::string(buf, 4);
}

std::string formatModTime(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm{};
  localtime_r(&t, &tm);
  char buf[64];  // room for any int the compiler can imagine
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return buf;
}

namespace {

constexpr int64_t kDaySeconds = 86400;

// Rounds toward minus infinity: floorDiv(-1, 86400) is -1, where plain division gives 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// The proleptic Gregorian calendar date and clock of `local` seconds since the epoch.
Civil civilFrom(int64_t local) {
  // Because the day is floored, secs stays within 0..86399, also for times before the epoch.
  int64_t z = floorDiv(local, kDaySeconds);
  auto secs = static_cast<unsigned>(local - z * kDaySeconds);
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March, so mp 10 and 11 are January and February, and those get the
  // next year below.
  c.month = mp < 10 ? mp + 3 : mp - 9;
  c.year = static_cast<int64_t>(yoe) + era * 400 + (c.month <= 2);
  c.hour = secs / 3600;
  c.minute = secs % 3600 / 60;
  c.second = secs % 60;
  return c;
}

bool sameClock(const Civil& c, const struct tm& tm) {
  return c.year == int64_t(tm.tm_year) + 1900 && int(c.month) == tm.tm_mon + 1 && int(c.day) == tm.tm_mday &&
         int(c.hour) == tm.tm_hour && int(c.minute) == tm.tm_min && int(c.second) == tm.tm_sec;
}

void put2(char* p, unsigned v) {
  p[0] = char('0' + v / 10);
  p[1] = char('0' + v % 10);
}

}  // namespace

const ModTimeFormatter::Day& ModTimeFormatter::lookup(int64_t day) {
  auto it = days_.find(day);
  if (it != days_.end()) return it->second;
  Day d;
  d.day = day;
  // Day 1 starts at 86400 seconds UTC; the zone is asked about both the first and the last second
  // of the day.
  time_t first = static_cast<time_t>(day * kDaySeconds);
  time_t lastSecond = first + (kDaySeconds - 1);
  struct tm a{}, b{};
  // A failed conversion or an offset that changes during the day leaves uniform false, so every
  // stamp of that day goes through formatModTime.
  if (localtime_r(&first, &a) && localtime_r(&lastSecond, &b) && a.tm_gmtoff == b.tm_gmtoff) {
    d.offset = a.tm_gmtoff;
    // Zones that count leap seconds, or any other disagreement, keep the slow way.
    d.uniform = sameClock(civilFrom(int64_t(first) + d.offset), a) && sameClock(civilFrom(int64_t(lastSecond) + d.offset), b);
  }
  return days_.emplace(day, d).first->second;
}

std::string ModTimeFormatter::format(int64_t t) {
  // Far outside any file's life: leave the odd years to the C library.
  constexpr int64_t kSane = int64_t(1) << 40;
  // 2^40 seconds is about 34,800 years, far beyond year 9999 either way, so such stamps never
  // reach the arithmetic.
  if (t < -kSane || t > kSane) return formatModTime(t);
  int64_t day = floorDiv(t, kDaySeconds);
  // Consecutive stamps on the same day reuse last_ without a map lookup.
  if (!haveLast_ || last_.day != day) {
    last_ = lookup(day);
    haveLast_ = true;
  }
  if (!last_.uniform) return formatModTime(t);
  Civil c = civilFrom(t + last_.offset);
  // Years outside four digits fall back, because the fixed 16-character layout cannot hold them.
  if (c.year < 0 || c.year > 9999) return formatModTime(t);
  // The layout is "YYYY-MM-DD HH:MM"; the space at index 10 comes from the fill.
  std::string out(16, ' ');
  char* p = out.data();
  put2(p, unsigned(c.year / 100));
  put2(p + 2, unsigned(c.year % 100));
  p[4] = '-';
  put2(p + 5, c.month);
  p[7] = '-';
  put2(p + 8, c.day);
  put2(p + 11, c.hour);
  p[13] = ':';
  put2(p + 14, c.minute);
  return out;
}

bool isHiddenEntry(const std::string& name, const EntryStat& st) {
  if (!name.empty() && name.front() == '.') return true;
  return st.hiddenAttr;
}

FileEntry toEntry(const std::string& name, const std::string& path, const EntryStat& st) {
  FileEntry e;
  e.Name = name;
  e.Path = path;
  e.IsDir = st.isDir;
  e.IsSymlink = st.isSymlink;
  e.Size = st.size;
  e.Mode = modeString(st.perm);
  e.ModeOctal = modeOctalString(st.perm);
  e.ModTime = formatModTime(st.mtime);
  e.Hidden = isHiddenEntry(name, st);
  return e;
}

FileEntry toEntry(std::string name, std::string path, const EntryStat& st, ModTimeFormatter& times) {
  FileEntry e;
  // Hidden is computed before `name` is moved from.
  e.Hidden = isHiddenEntry(name, st);
  e.Name = std::move(name);
  e.Path = std::move(path);
  e.IsDir = st.isDir;
  e.IsSymlink = st.isSymlink;
  e.Size = st.size;
  e.Mode = modeString(st.perm);
  e.ModeOctal = modeOctalString(st.perm);
  e.ModTime = times.format(st.mtime);
  return e;
}

void foldersFirst(std::vector<FileEntry>& rows) {
  // The partition is stable, so rows already sorted by name keep that order within each group.
  std::stable_partition(rows.begin(), rows.end(), [](const FileEntry& e) { return e.IsDir; });
}

bool sortEntries(const FileEntry& a, const FileEntry& b) {
  if (a.IsDir != b.IsDir) return a.IsDir;
  return a.Name < b.Name;  // std::string compares as unsigned bytes
}

std::string localHome() { return homeDir().value_or(""); }

std::string desktopDir() { return joinPath(localHome(), "Desktop"); }

}  // namespace oc
