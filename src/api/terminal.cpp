// Local and SSH shells: the methods the page calls.
#include "api/bindings.h"
#include "api/sides.h"
#include "terminal/terminal.h"

namespace oc {

void registerTerminalBindings(Registry& r, App& app) {
  r.add(
      "OpenTerminal",
      [&app](std::string connID) -> Result<std::string> {
        OC_ASSIGN_OR_RETURN(auto conn, getConn(app, connID));
        return openTerminal(app.terminals(), std::move(conn));
      },
      {"connID"});
  r.add("OpenLocalTerminal", [&app](std::string folder) { return openLocalTerminal(app.terminals(), folder); },
        {"folder"});
  r.add("TermInput", [&app](std::string id, std::string data) { return app.terminals().input(id, data); },
        {"id", "data"});
  r.add(
      "TermResize",
      [&app](std::string id, int64_t cols, int64_t rows) { return app.terminals().resize(id, cols, rows); },
      {"id", "cols", "rows"});
  r.add(
      "TermAck", [&app](std::string id, int64_t bytes) { app.terminals().ack(id, bytes); }, {"id", "bytes"});
  r.add(
      "TermShellIdle", [&app](std::string id) { return app.terminals().shellInForeground(id); }, {"id"});
  r.add("CloseTerminal", [&app](std::string id) { app.terminals().close(id); }, {"id"});
}

}  // namespace oc
