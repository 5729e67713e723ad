// Markdown files named on a command line (ours or a second launch's) travel to the
// page's editor: queued until the page first asks, then delivered as "md:open".
#pragma once

#include <string>
#include <vector>

#include "app/app.h"

namespace oc {

// ".md", ".markdown", ".mdown" or ".mkd", in any case.
bool isMarkdownPath(const std::string& path);

// Queues the existing Markdown files among `args`, relative ones joined to `workDir`.
void openFromArgs(App& app, const std::vector<std::string>& args, const std::string& workDir);

void queueOpenFile(App& app, const std::string& path);

// The queued paths, once; afterwards every file arrives as an event.
std::vector<std::string> takePendingOpenFiles(App& app);

// Shows and raises the window, when there is one.
void bringToFront(App& app);

}  // namespace oc
