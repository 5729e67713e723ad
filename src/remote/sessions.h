// Saved server sessions ("sessions.json"), their bookmarks, and the import of
// sessions from a WinSCP ini file. Passwords never go into the file: they live in
// the credential store (credentials.h) under the session's id.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"

namespace oc {

struct Session {
  std::string ID;
  std::string Name;
  std::string Host;
  int64_t Port = 0;  // 0 means 22
  std::string User;
  std::string RemotePath;
  std::string KeyPath;
  bool SavePass = false;
  std::vector<std::string> Bookmarks;

  static constexpr const char* tsName = "Session";
  static constexpr auto fields = std::make_tuple(
      field("id", &Session::ID), field("name", &Session::Name), field("host", &Session::Host),
      field("port", &Session::Port), field("user", &Session::User), field("remotePath", &Session::RemotePath),
      field("keyPath", &Session::KeyPath), field("savePass", &Session::SavePass),
      field("bookmarks", &Session::Bookmarks));
};

class CredentialStore;

std::string sessionsFile();
// The stored list; missing or unreadable is empty.
std::vector<Session> loadSessions();
Status saveSessions(const std::vector<Session>& sessions);

Result<Session> saveSession(CredentialStore& store, Session session, const std::string& password);
Status deleteSession(CredentialStore& store, const std::string& id);
Result<std::vector<std::string>> addBookmark(const std::string& id, const std::string& path);
Result<std::vector<std::string>> removeBookmark(const std::string& id, const std::string& path);

// "+" stays a plus sign, "%XX" escapes are decoded; invalid escapes leave the text as it is.
std::string decodeWinSCP(const std::string& text);
Result<std::vector<Session>> importWinSCP(const std::string& path);
// Appends the sessions of the file that are not stored yet (by host, user and folder).
Result<int64_t> importWinSCPInto(const std::string& path);

}  // namespace oc
