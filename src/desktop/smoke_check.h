// A self-check of the real window for the tests: --smoke-test=OUT.png starts the
// window as usual, waits for the page to show the version it fetched over the
// bridge, saves a screenshot, then checks that the view stays on the page (a
// followed link goes to the browser, a navigation elsewhere is refused, and a
// request for an outside address never leaves), and ends with 0 when all went
// well, else 1.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

namespace oc {

class MainWindow;

// The screenshot path of --smoke-test=PATH, when given.
std::optional<QString> smokeTargetFromArgs(int argc, char** argv);

class SmokeCheck : public QObject {
  Q_OBJECT
 public:
  // Starts watching the page; ends the program when the verdict is in.
  SmokeCheck(MainWindow& window, QString shotPath);

 private:
  void poll();
  void takeShot();
  void checkGuard();
  void judgeGuard();
  void finish(const QString& failure);

  MainWindow& window_;
  QString shotPath_;
  bool done_ = false;      // the version showed up
  bool finished_ = false;  // the verdict is out
  std::vector<std::string> links_;  // what followed links handed to the browser
  bool probeLoaded_ = false;        // the outside address loaded after all
};

}  // namespace oc
