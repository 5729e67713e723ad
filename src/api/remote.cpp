#include <optional>

#include "api/bindings.h"
#include "api/sides.h"
#include "fs/localops.h"
#include "fs/tree.h"
#include "remote/credentials.h"
#include "transfer/remoteops.h"
#include "remote/sessions.h"
#include "core/ids.h"
#include "core/paths.h"

namespace oc {
namespace {

// The answer of Connect, in one of three shapes: the new id; a host-key question
// with its details; or an error.
struct ConnectResult {
  std::string ConnID;
  bool NeedConfirm = false;
  // Set only with a host-key question, where false and 0 are answers too.
  std::optional<bool> Changed;
  std::optional<std::string> Fingerprint;
  std::optional<std::string> Host;
  std::optional<int64_t> Port;
  std::string Error;

  static constexpr const char* tsName = "ConnectResult";
  static constexpr auto fields = std::make_tuple(
      optionalField("connID", &ConnectResult::ConnID), optionalField("needConfirm", &ConnectResult::NeedConfirm),
      optionalField("changed", &ConnectResult::Changed), optionalField("fingerprint", &ConnectResult::Fingerprint),
      optionalField("host", &ConnectResult::Host), optionalField("port", &ConnectResult::Port),
      optionalField("error", &ConnectResult::Error));
};

// A TCP port, or 0 for the SSH port; anything else would wrap round to some other port.
Status checkPort(int64_t port) {
  if (port < 0 || port > 65535)
    return fail("Ungültiger Port " + std::to_string(port) + " — erlaubt sind 1 bis 65535", ErrCode::BadArgument);
  return {};
}

ConnectResult connect(App& app, const Session& session, const std::string& password, const std::string& accepted) {
  ConnectResult r;
  if (Status port = checkPort(session.Port); !port) {
    r.Error = port.error().message;
    return r;
  }
  HostKeyResult hk;
  auto conn = connectSFTP({session.Host, session.Port, session.User, password, session.KeyPath, accepted}, hk);
  if (!conn) {
    if (hk.status == "unknown" || hk.status == "mismatch") {
      r.NeedConfirm = true;
      r.Changed = hk.status == "mismatch";
      r.Fingerprint = hk.fingerprint;
      r.Host = session.Host;
      r.Port = session.Port;
    } else {
      r.Error = conn.error().message;
    }
    return r;
  }
  auto id = newID();
  if (!id) {
    r.Error = id.error().message;
    return r;
  }
  app.addConnection(*id, *conn);
  r.ConnID = *id;
  return r;
}

template <class F>
auto withConn(App& app, const std::string& id, F f) -> decltype(f(std::declval<SFTPConn&>())) {
  auto conn = getConn(app, id);
  if (!conn) return std::unexpected(conn.error());
  return f(**conn);
}

}  // namespace

void registerRemoteBindings(Registry& r, App& app) {
  r.add("ListSessions", [] { return loadSessions(); });
  r.add("SaveSession", [](Session s, std::string password) { return saveSession(systemCredentialStore(), s, password); },
        {"session", "password"});
  r.add("DeleteSession", [](std::string id) { return deleteSession(systemCredentialStore(), id); }, {"id"});
  r.add("AddBookmark", [](std::string id, std::string path) { return addBookmark(id, path); }, {"id", "path"});
  r.add("RemoveBookmark", [](std::string id, std::string path) { return removeBookmark(id, path); }, {"id", "path"});
  r.add("ImportWinSCP", [](std::string path) { return importWinSCPInto(path); }, {"path"});
  r.add("GetSavedPassword", [](std::string id) {
    auto pw = systemCredentialStore().get(id);
    return pw ? *pw : std::string();
  }, {"id"});

  r.add("Connect", [&app](Session s, std::string password, std::string accepted) {
    return connect(app, s, password, accepted);
  }, {"session", "password", "acceptedFingerprint"});
  r.add("Disconnect", [&app](std::string id) {
    if (auto conn = app.takeConnection(id)) conn->close();
  }, {"id"});

  r.add("RemoteHome", [&app](std::string id) {
    return withConn(app, id, [](SFTPConn& c) -> Result<std::string> { return c.home(); });
  }, {"id"});
  r.add("RemoteList", [&app](std::string id, std::string folder) {
    return withConn(app, id, [&](SFTPConn& c) { return c.listEntries(cleanRemotePath(folder)); });
  }, {"id", "folder"});
  r.add("RemoteRename", [&app](std::string id, std::string from, std::string to) {
    return withConn(app, id, [&](SFTPConn& c) { return c.rename(cleanRemotePath(from), cleanRemotePath(to)); });
  }, {"id", "oldPath", "newPath"});
  r.add("RemoteDelete", [&app](std::string id, std::string path, bool recursive) {
    return withConn(app, id, [&](SFTPConn& c) -> Status {
      std::string p = cleanRemotePath(path);  // no trailing "/" that could lead through a link
      if (recursive) return removeTree(c, p);  // links go as links, never followed
      auto st = c.lstat(p);
      return st && st->isDir() ? c.removeDir(p) : c.removeFile(p);
    });
  }, {"id", "path", "recursive"});
  r.add("RemoteMkdir", [&app](std::string id, std::string path) {
    return withConn(app, id, [&](SFTPConn& c) { return c.mkdir(cleanRemotePath(path), 0755); });
  }, {"id", "path"});
  r.add("RemoteChmod", [&app](std::string id, std::string path, std::string modeText, bool recursive) {
    return withConn(app, id, [&](SFTPConn& c) -> Status {
      OC_ASSIGN_OR_RETURN(ModeChange change, parseModeChange(modeText));
      std::string p = cleanRemotePath(path);
      return chmodTree(c, p, recursive, true, [&](const FsStat& st) { return change.applyTo(st.perm, st.isDir()); });
    });
  }, {"id", "path", "mode", "recursive"});
  r.add("Download", [&app](std::string id, std::string remoteFile, std::string localFolder) {
    return withConn(app, id, [&](SFTPConn& c) { return downloadFile(c, cleanRemotePath(remoteFile), expandHome(localFolder)); });
  }, {"id", "remoteFile", "localFolder"});
  r.add("Upload", [&app](std::string id, std::string localFile, std::string remoteFolder) {
    return withConn(app, id, [&](SFTPConn& c) { return uploadFile(c, expandHome(localFile), cleanRemotePath(remoteFolder)); });
  }, {"id", "localFile", "remoteFolder"});
  r.add("EditRemote", [&app](std::string id, std::string remoteFile) -> Status {
    OC_ASSIGN_OR_RETURN(auto conn, getConn(app, id));
    OC_ASSIGN_OR_RETURN(RemoteEdit edit, startRemoteEdit(*conn, remoteFile));
    RemoteEditHooks hooks{
        [&app, id] { return app.connection(id); },
        [&app](const std::string& name) { app.emit("edit:uploaded", name); },
        [&app](const std::string& name, const std::string& path) { app.emit("edit:kept", name, path); }};
    app.startTask([edit = std::move(edit), hooks = std::move(hooks)](std::stop_token stop) {
      watchRemoteEdit(edit, hooks, stop);
    });
    return {};
  }, {"id", "remoteFile"});
}

}  // namespace oc
