#include "fs/editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_home.h"

namespace oc {
namespace {

struct EditorSet {
  std::string old;
  bool had;
  explicit EditorSet(const std::string& value) : had(std::getenv("EDITOR") != nullptr) {
    if (had) old = std::getenv("EDITOR");
    ::setenv("EDITOR", value.c_str(), 1);
  }
  ~EditorSet() {
    if (had) ::setenv("EDITOR", old.c_str(), 1);
    else ::unsetenv("EDITOR");
  }
};

TEST(EditLocal, RunsTheEditorWithThePathAsItsOnlyArgument) {
  testing::TempHome home;
  // The editor records how many arguments it got and the first one.
  home.writeFile("editor", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$HOME/args\"\n");
  ::chmod(home.path("editor").c_str(), 0755);
  std::string tricky = home.path("a b; touch $HOME/pwned 'q'.txt");
  {
    EditorSet editor(home.path("editor"));
    ASSERT_TRUE(openInEditor(tricky));
  }
  EXPECT_EQ(home.readFile(home.path("args")), "1|" + tricky);
  EXPECT_EQ(home.readFile(home.path("pwned")), "<missing>");

  struct {
    const char* editor;
    const char* error;  // a part of the expected error
  } failing[] = {
      {"false", "false " },                         // exits with status 1
      {"true --wait", "true --wait: No such file"},  // one program name, not a command line
      {"no-such-editor-here", "No such file"},
  };
  for (const auto& c : failing) {
    EditorSet editor(c.editor);
    Status s = openInEditor(home.path("f"));
    ASSERT_FALSE(s) << c.editor;
    EXPECT_NE(s.error().message.find(c.error), std::string::npos) << s.error().message;
  }
}

}  // namespace
}  // namespace oc
