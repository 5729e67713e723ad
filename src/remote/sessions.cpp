/*
 * Keeps the connection sessions as a JSON array in sessions.json in the config folder, and imports
 * sessions from a WinSCP ini file. Every change loads the whole list, edits it and writes it back
 * atomically while holding SettingsLock, so two changes made under the lock cannot overwrite each
 * other. Passwords go to a CredentialStore under the session ID, and the store is called outside
 * the lock. loadSessions returns an empty list when the file is missing, unreadable, not JSON or
 * fails to decode.
 */
#include "remote/sessions.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/oserror.h"
#include "remote/credentials.h"

namespace oc {
namespace {

std::string trim(const std::string& s) {
  // Trims ASCII whitespace at both ends; an all-whitespace string becomes "".
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

// Returns a pointer to the first match. It points into `list` and stays valid only while `list`
// does not grow.
Session* findSession(std::vector<Session>& list, const std::string& id) {
  for (auto& s : list)
    if (s.ID == id) return &s;
  return nullptr;
}

}  // namespace

std::string sessionsFile() { return configFile("sessions.json"); }

std::vector<Session> loadSessions() {
  auto text = readFile(sessionsFile());
  if (!text) return {};
  auto json = parseJson(*text);
  std::vector<Session> list;
  // A decode result that tests true is treated as failure, and the whole list is discarded.
  if (!json || Codec<std::vector<Session>>::decode(*json, list)) return {};
  return list;
}

Status saveSessions(const std::vector<Session>& sessions) {
  auto json = parseJson(toJsonText(sessions));  // re-read to indent it like the other settings files
  if (!json) return fail(json.error().message);
  return writeFileAtomic(sessionsFile(), dumpJson(*json, 2));
}

Result<Session> saveSession(CredentialStore& store, Session session, const std::string& password) {
  if (session.ID.empty()) {
    // A session without an ID is new; if newID fails, nothing is written.
    OC_ASSIGN_OR_RETURN(session.ID, newID());
  }
  {
    SettingsLock lock;
    auto list = loadSessions();
    if (Session* stored = findSession(list, session.ID)) {
      session.Bookmarks = stored->Bookmarks;  // bookmarks change only through their own methods
      *stored = session;
    } else {
      list.push_back(session);
    }
    // The file is written before the store is touched. A store failure below therefore returns an
    // error for a session that is already saved.
    OC_TRY(saveSessions(list));
  }
  // The store may take its time; the file is not held for it.
  if (session.SavePass) {
    // When SavePass is set and the password is empty, the stored password stays as it is. When
    // SavePass is off, removal is tried, and its result is ignored.
    if (!password.empty()) {
      if (Status s = store.set(session.ID, password); !s) return wrap("Passwort im Schlüsselbund speichern", s.error());
    }
  } else {
    (void)store.remove(session.ID);
  }
  return session;
}

Status deleteSession(CredentialStore& store, const std::string& id) {
  (void)store.remove(id);
  SettingsLock lock;
  auto list = loadSessions();
  std::erase_if(list, [&](const Session& s) { return s.ID == id; });
  return saveSessions(list);
}

Result<std::vector<std::string>> addBookmark(const std::string& id, const std::string& path) {
  SettingsLock lock;
  auto list = loadSessions();
  Session* s = findSession(list, id);
  if (!s) return fail("Verbindung nicht gefunden", ErrCode::NotFound);
  // A duplicate path returns the list unchanged without rewriting the file.
  if (std::find(s->Bookmarks.begin(), s->Bookmarks.end(), path) != s->Bookmarks.end()) return s->Bookmarks;
  s->Bookmarks.push_back(path);
  OC_TRY(saveSessions(list));
  return s->Bookmarks;
}

Result<std::vector<std::string>> removeBookmark(const std::string& id, const std::string& path) {
  SettingsLock lock;
  auto list = loadSessions();
  Session* s = findSession(list, id);
  if (!s) return fail("Verbindung nicht gefunden", ErrCode::NotFound);
  // The file is rewritten even when the path was not bookmarked.
  std::erase(s->Bookmarks, path);
  OC_TRY(saveSessions(list));
  return s->Bookmarks;
}

std::string decodeWinSCP(const std::string& text) {
  std::string withPlus;
  for (char c : text) {
    // Turning '+' into "%2B" makes a plus decode to itself rather than to a space: "a%20b+c" gives
    // "a b+c".
    if (c == '+') withPlus += "%2B";
    else withPlus += c;
  }
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < withPlus.size(); ++i) {
    if (withPlus[i] != '%') {
      out += withPlus[i];
      continue;
    }
    // A '%' with fewer than two characters after it, or with non-hex digits, returns the whole
    // text undecoded, so "100%" stays "100%".
    if (i + 2 >= withPlus.size()) return text;
    int hi = hexValue(withPlus[i + 1]), lo = hexValue(withPlus[i + 2]);
    if (hi < 0 || lo < 0) return text;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

Result<std::vector<Session>> importWinSCP(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("open " + path + ": " + systemErrorText(errno));
  std::vector<Session> result;
  Session current;
  bool inSession = false;
  // Keeps the pending session only when it has a host; an unset or zero port becomes 22. Called at
  // each section header and at end of file.
  auto finish = [&] {
    if (inSession && !current.Host.empty()) {
      if (current.Port == 0) current.Port = 22;
      result.push_back(current);
    }
    inSession = false;
  };
  std::string raw;
  constexpr size_t kMaxLine = 1048576;
  while (std::getline(in, raw)) {
    if (raw.size() > kMaxLine) return fail("Zeile zu lang in " + path);
    std::string line = trim(raw);
    // Only "[Sessions\...]" headers start a session. Any other header ends the current one, and
    // the lines under it are skipped.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      finish();
      std::string section = line.substr(1, line.size() - 2);
      static const std::string prefix = "Sessions\\";
      if (section.rfind(prefix, 0) == 0) {
        OC_ASSIGN_OR_RETURN(std::string id, newID());
        current = Session{};
        current.ID = id;
        current.Name = decodeWinSCP(section.substr(prefix.size()));
        current.Port = 22;
        inSession = true;
      }
      continue;
    }
    if (!inSession) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // HostName is taken as written, while UserName and RemoteDirectory are URL-decoded.
    if (key == "HostName") current.Host = value;
    else if (key == "UserName") current.User = decodeWinSCP(value);
    else if (key == "RemoteDirectory") current.RemotePath = decodeWinSCP(value);
    else if (key == "PortNumber") {
      try {
        size_t used = 0;
        // The port is taken only when the whole value is a base-10 number. "22x", or a value too
        // large for long long (caught below), leaves the earlier port.
        long long port = std::stoll(value, &used, 10);
        if (used == value.size()) current.Port = port;
      } catch (...) {
      }
    } else if (key == "FSProtocol" && (value == "5" || value == "6")) {
      // A later finish() then drops this session, and its remaining keys are skipped.
      inSession = false;  // FTP and WebDAV sessions are not for us
    }
  }
  // bad() is set only by a read error, not by end of file.
  if (in.bad()) return fail("lesen " + path + ": " + systemErrorText(errno));
  finish();
  return result;
}

Result<int64_t> importWinSCPInto(const std::string& path) {
  OC_ASSIGN_OR_RETURN(auto imported, importWinSCP(path));
  SettingsLock lock;
  auto list = loadSessions();
  std::set<std::string> keys;
  // Sessions count as duplicates when host, user and remote path match; name and port are ignored.
  // Duplicates inside the import are dropped too.
  auto keyOf = [](const Session& s) { return s.Host + "|" + s.User + "|" + s.RemotePath; };
  for (const auto& s : list) keys.insert(keyOf(s));
  int64_t added = 0;
  for (auto& s : imported) {
    if (!keys.insert(keyOf(s)).second) continue;
    list.push_back(std::move(s));
    ++added;
  }
  // The file is rewritten even when nothing was added. The result is the number of new sessions.
  OC_TRY(saveSessions(list));
  return added;
}

}  // namespace oc
