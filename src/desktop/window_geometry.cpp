/*
 * Restores and stores the window's place through the WinGeom record: restoreWindow runs before the
 * window is shown, persistWindow whenever its current place should be kept.
 */
#include "desktop/window_geometry.h"

#include <QWidget>

#include "app/window_geom.h"

namespace oc {

void restoreWindow(QWidget& window) {
  auto geom = loadWinGeom();
  if (!geom) return;
  // A maximised record only sets the flag; its size and position are not applied.
  if (geom->Maximised) {
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return;
  }
  window.resize(geom->W, geom->H);
  window.move(geom->X, geom->Y);
}

void persistWindow(const QWidget& window) {
  WinGeom geom;
  if (window.isMaximized()) {
    geom.Maximised = true;
  } else {
    geom.X = window.x();
    geom.Y = window.y();
    geom.W = window.width();
    geom.H = window.height();
  }
  saveWinGeom(geom);
}

}  // namespace oc
