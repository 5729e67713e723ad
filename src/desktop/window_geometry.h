// Restoring the window where the user left it, and remembering where that was.
#pragma once

class QWidget;

namespace oc {

// Applies the stored geometry, before the window is shown: a maximised record only
// maximises; any other sets the size first, then the position. Without a usable
// record the window keeps its initial size and the position the system picks.
void restoreWindow(QWidget& window);

// Stores the current geometry: zeros and Maximised for a maximised window, else the
// position of its frame and the size of its content.
void persistWindow(const QWidget& window);

}  // namespace oc
