// Local and SSH shells: the methods the page calls.
#include "app/bindings.h"
#include "terminal/terminal.h"

namespace oc {

// Registers each terminal call under its page name with its parameter names; the lambdas hold app
// by reference, so it must outlive the registry.
void registerTerminalBindings(Registry& r, App& app) {
  r.add("OpenTerminal", [&app](std::string connID) { return openTerminal(app, connID); }, {"connID"});
  r.add("OpenLocalTerminal", [&app](std::string folder) { return openLocalTerminal(app, folder); }, {"folder"});
  r.add("TermInput", [&app](std::string id, std::string data) { return termInput(app, id, data); }, {"id", "data"});
  r.add("TermResize", [&app](std::string id, int64_t cols, int64_t rows) { return termResize(app, id, cols, rows); },
        {"id", "cols", "rows"});
  // Unlike the other four, this returns nothing to the page.
  r.add("CloseTerminal", [&app](std::string id) { closeTerminal(app, id); }, {"id"});
}

}  // namespace oc
