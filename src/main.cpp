// orlith-commander: the desktop window by default; --serve for a browser on this
// machine, --stdio for scripts, --print-bindings for the page's build.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/bindings.h"
#include "app/headless_shell.h"
#include "app/mdopen.h"
#include "bridge/transports/stdio.h"
#include "core/module.h"
#include "core/paths.h"
#include "core/system.h"
#include "serve/serve.h"
#include "terminal/terminal.h"

namespace {

struct Options {
  bool stdio = false;
  bool serve = false;
  bool printBindings = false;
  std::optional<int> port;
  std::vector<std::string> rest;  // files to open, and anything we do not know
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--stdio") o.stdio = true;
    else if (a == "--serve") o.serve = true;
    else if (a == "--print-bindings") o.printBindings = true;
    else if (a == "--port" && i + 1 < argc) o.port = std::atoi(argv[++i]);
    else if (a.rfind("--port=", 0) == 0) o.port = std::atoi(a.c_str() + 7);
    else o.rest.push_back(a);
  }
  return o;
}

bool haveDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// The window comes from a module beside the program, so that the other modes never
// load the GUI and web-engine libraries (most of the start-up time of a script).
int runDesktopModule(int argc, char** argv, oc::App& app, const oc::Registry& registry, oc::EventHub& events) {
  using Entry = int(int, char**, oc::App&, const oc::Registry&, oc::EventHub&);
  auto entry = oc::moduleFunction<Entry>("orlith-desktop.so", "orlithRunDesktop");
  if (!entry) {
    std::fprintf(stderr, "Fenster nicht verfügbar: %s\n", entry.error().message.c_str());
    return 1;
  }
  return (*entry)(argc, argv, app, registry, events);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = parseOptions(argc, argv);
  oc::EventHub events;
  oc::App app(events);
  oc::Registry registry;
  oc::registerAllBindings(registry, app);

  if (opt.printBindings) {
    std::fputs(registry.typescriptBindings().c_str(), stdout);
    return 0;
  }

  if (std::string cwd = oc::currentDir(); !cwd.empty()) oc::openFromArgs(app, opt.rest, cwd);

  if (opt.stdio) {
    // No event loop here, but the credential store's thread needs the application object.
    QCoreApplication qtApp(argc, argv);
    std::FILE* in = stdin;
    std::FILE* out = stdout;
    if (!oc::detachStandardStreams(in, out)) {
      std::fprintf(stderr, "Error: Standardkanäle nicht umlenkbar\n");
      return 1;
    }
    oc::StdioBridge bridge(registry, events);
    // QuitApp ends the bridge as closing the window ends the desktop.
    oc::HeadlessShell shell([&bridge] { bridge.stop(); });
    shell.setEvents(&events);
    app.setShell(&shell);
    // At the end of input the shells end too, and their exit events still go out.
    bool idle = bridge.serve(in, out, [&shell, &app] {
      shell.cancelPicks();
      app.terminals().endAll();
    });
    if (!idle) {
      // A call that outlived the grace (a copy in progress) ends with the process.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    app.setShell(nullptr);
    return 0;
  }
  if (!opt.serve && !haveDisplay()) {
    std::fprintf(stderr, "Keine Anzeige gefunden: starte im Browser-Modus (--serve).\n");
    opt.serve = true;
  }
  if (opt.serve) return oc::runServe(argc, argv, app, registry, events, opt.port);
  return runDesktopModule(argc, argv, app, registry, events);
}
