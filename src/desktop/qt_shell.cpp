#include "desktop/qt_shell.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QStringList>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include "desktop/native_names.h"

namespace oc {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string runQuestion(QWidget* parent, const std::string& title, const std::string& message,
                        const std::vector<std::string>& buttons, const std::string& defaultButton) {
  QMessageBox box(QMessageBox::Question, qs(title), qs(message), QMessageBox::NoButton, parent);
  std::vector<QAbstractButton*> added;
  QAbstractButton* fallback = nullptr;
  for (const auto& label : buttons) {
    // One role for all keeps the buttons in the order given.
    QPushButton* b = box.addButton(qs(label), QMessageBox::AcceptRole);
    added.push_back(b);
    if (label == defaultButton) {
      box.setDefaultButton(b);
      fallback = b;
    }
  }
  // Escape or the title bar's close button count as the default answer, which is
  // the one that changes nothing.
  if (fallback) box.setEscapeButton(fallback);
  box.exec();
  QAbstractButton* clicked = box.clickedButton() ? box.clickedButton() : fallback;
  // By position, not by the button's text: a platform theme may add shortcut marks.
  for (size_t i = 0; i < added.size(); ++i)
    if (added[i] == clicked) return buttons[i];
  return {};
}

}  // namespace

void QtShell::openUrl(const std::string& url) {
  port_->post([url] { QDesktopServices::openUrl(QUrl(qs(url))); });
}

Status QtShell::setClipboardText(const std::string& text) {
  auto done = port_->call<bool>([text] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(qs(text));
    return true;
  });
  if (!done || !*done) return fail("Zwischenablage nicht verfügbar");
  return {};
}

void QtShell::quit() {
  // Closing the window, not ending the event loop, so the before-close question runs.
  port_->post([w = &window_] { w->close(); });
}

void QtShell::bringToFront() {
  port_->post([w = &window_] {
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
  });
}

Result<std::string> QtShell::askQuestion(const std::string& title, const std::string& message,
                                         const std::vector<std::string>& buttons,
                                         const std::string& defaultButton) {
  // Copies, not references: a closed port releases this caller while the dialog may
  // still be open.
  auto answer = port_->call<std::string>([=, w = &window_] { return runQuestion(w, title, message, buttons, defaultButton); });
  if (!answer || answer->empty()) return fail("Rückfrage konnte nicht angezeigt werden");
  return *answer;
}

}  // namespace oc

namespace oc {

Result<std::string> QtShell::pick(const PickRequest& r) {
  auto answer = port_->call<std::string>([r, w = &window_] {
    QStringList filters;
    for (const auto& f : r.filters) {
      // "Label (*.x)" as the dialog shows it; a label may already carry its pattern.
      QString label = qs(f.label);
      filters << (label.contains(QLatin1Char('(')) ? label : label + QStringLiteral(" (") + qs(f.pattern) + QLatin1Char(')'));
    }
    QString chosen;
    switch (r.kind) {
      case PickRequest::Kind::OpenFile:
        chosen = QFileDialog::getOpenFileName(w, qs(r.title), QString(), filters.join(QStringLiteral(";;")));
        break;
      case PickRequest::Kind::SaveFile:
        chosen = QFileDialog::getSaveFileName(w, qs(r.title), qs(r.suggestedName), filters.join(QStringLiteral(";;")));
        break;
      case PickRequest::Kind::Folder:
        chosen = QFileDialog::getExistingDirectory(w, qs(r.title));
        break;
    }
    return chosen.isEmpty() ? std::string() : pathFromQt(chosen);  // "" when cancelled
  });
  if (!answer) return fail("Dialog konnte nicht angezeigt werden");
  return *answer;
}

}  // namespace oc
