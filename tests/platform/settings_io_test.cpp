/*
 * Tests settings export and import. Export gathers known settings files from the config folder
 * into one JSON document holding app, schema, version and a files map; import checks that document
 * and validates every listed file before writing any of them. FixedPick takes the place of the
 * file chooser: it records what was asked and answers with a fixed path, so exportSettings and
 * importSettings run without a dialog. Each test gets its own TempHome, and configFiles snapshots
 * the config folder so a test can prove an import changed nothing. Cases cover backups, rejected
 * names, shape errors, known_hosts merging and limits on the file read.
 */
#include "platform/settings_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "core/atomic_file.h"
#include "core/json.h"
#include "platform/defender.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::TempHome;

// A chooser that answers with a fixed path ("" = the user cancelled).
struct FixedPick : ShellHost {
  // The path pick returns; its empty default makes importSettings treat the pick as cancelled.
  std::string answer;
  // Copy of the last PickRequest, later checked for title, suggested name and filter count.
  PickRequest asked;
  void openUrl(const std::string&) override {}
  Status setClipboardText(const std::string&) override { return {}; }
  void quit() override {}
  void bringToFront() override {}
  Result<std::string> askQuestion(const std::string&, const std::string&, const std::vector<std::string>&,
                                  const std::string&) override {
    return std::string();
  }
  Result<std::string> pick(const PickRequest& r) override {
    asked = r;
    return answer;
  }
};

// Two different ed25519 public key lines; the host-key tests tell a trusted key from a changed one
// by which of the two appears.
const std::string kKeyA = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIElYNx8h4tU7SwKIPh48j+an4Tu5JbDg9vhHNMT+EDmP";
const std::string kKeyB = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBsO/hcm7ePanoGFkn7bM5u/Yqwuo9cz4EOjzyEuh4Pb";

// Every settings file with content of the shape the program reads.
std::map<std::string, std::string> validFiles() {
  // Nine files, the count the export test expects; custom-themes defines "Mine" so theme.txt may
  // name it, and known_hosts trusts box.example with kKeyA.
  return {
      {"sessions.json", R"([{"id":"s1","name":"Box","host":"box.example","port":22,"user":"u","bookmarks":["/srv"]}])"},
      {"sync-plans.json", R"([{"name":"Backup","srcPath":"/a","dstPath":"/b","exclude":["*.tmp"],"maxSizeMB":0}])"},
      {"favorites.json", "[\"/home/u/\xc3\xa9\"]"},
      {"custom-themes.json", R"({"Mine":{"bg":"#123456","line":"#38496640"}})"},
      {"known_hosts", "box.example " + kKeyA + "\n"},
      {"theme.txt", "Mine"},
      {"lang.txt", "de\n"},
      {"uiscale.json", R"({"term":13,"file":12,"dialogHide":0,"hideHidden":false,"thumbsGlobal":false,"sidebar":true})"},
      {"tabs.json", R"([{"local":true,"sessionId":"","localDir":"/home/u","remoteDir":"","follow":false}])"},
  };
}

std::string documentOf(const std::map<std::string, std::string>& files) {
  // Builds the envelope an import expects; each file's text is stored as a JSON string under
  // files.
  Json d{{"app", "Orlith Virudodoz"}, {"schema", 1}, {"version", "1.0.41"}};
  d["files"] = Json::object();
  for (const auto& [name, text] : files) d["files"][name] = text;
  return dumpJson(d);
}

std::map<std::string, std::string> configFiles(const TempHome& home) {
  std::map<std::string, std::string> out;
  // Names starting with a dot are skipped, which leaves out the .settings.lock file an import
  // creates, so snapshots compare only settings and backups.
  for (const auto& name : testing::namesIn(home.configPath("")))
    if (name[0] != '.') out[name] = home.readFile(home.configPath(name));
  return out;
}

TEST(SettingsIo, ExportThenImportIntoAFreshFolderGivesTheSameFiles) {
  std::string document;
  std::map<std::string, std::string> original;
  {
    TempHome home;
    home.writeFile(".config/OrlithCommander/theme.txt", "Ocean");
    // With only theme.txt present, the document lists just that file; absent names are left out
    // rather than exported as empty.
    auto only = exportSettingsDocument("1.0.41");
    ASSERT_TRUE(only) << only.error().message;
    auto onlyDoc = parseJson(*only);
    EXPECT_EQ((*onlyDoc)["files"].size(), 1u);
    EXPECT_EQ((*onlyDoc)["files"]["theme.txt"], "Ocean");

    for (const auto& [name, text] : validFiles()) home.writeFile(".config/OrlithCommander/" + name, text);
    // engine.txt sits in the same folder but is not exported, so it is dropped from the expected
    // set.
    home.writeFile(".config/OrlithCommander/engine.txt", "api");  // not a transferred setting
    original = configFiles(home);
    original.erase("engine.txt");

    FixedPick shell;
    shell.answer = home.path("out/export.json");
    home.makeDir("out");
    auto path = exportSettings(&shell, "1.0.41");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, shell.answer);
    EXPECT_EQ(shell.asked.suggestedName, "Orlith-Virudodoz-Settings-1.0.41.json");
    EXPECT_EQ(shell.asked.title, "Einstellungen exportieren");
    struct stat st{};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    // The exported file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    document = home.readFile(*path);
    auto doc = parseJson(document);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["app"], "Orlith Virudodoz");
    EXPECT_EQ((*doc)["schema"], 1);
    EXPECT_EQ((*doc)["version"], "1.0.41");
    EXPECT_EQ((*doc)["files"].size(), 9u);
    EXPECT_FALSE((*doc)["files"].contains("engine.txt"));
    // Index 1 means the text opens with "{", a newline, two spaces and "app", so app is the first
    // key and the indent is two spaces.
    EXPECT_EQ(document.find("\n  \"app\""), 1u) << "not indented by two spaces";

    // An empty pick counts as a cancel: success with an empty path and no file written.
    shell.answer = "";
    auto cancelled = exportSettings(&shell, "1.0.41");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");
  }
  // The first home is gone after its scope; importing into a fresh one must reproduce the nine
  // files byte for byte, and box.example counts as added because the fresh known_hosts was empty.
  TempHome fresh;
  auto written = importSettingsDocument(document);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->Files, 9);
  EXPECT_EQ(written->HostsAdded, std::vector<std::string>{"box.example"});
  EXPECT_EQ(configFiles(fresh), original);
}

TEST(SettingsIo, ImportWritesOnlyListedNamesAndKeepsBackups) {
  TempHome home;
  home.writeFile(".config/OrlithCommander/theme.txt", "Pro");
  auto doc = [](const std::string& theme) {
    // Schema 2 and version 9.0 differ from what export writes, yet the import goes ahead.
    Json d{{"app", "Orlith Virudodoz"}, {"schema", 2}, {"version", "9.0"}};
    // Only theme.txt and lang.txt are transferred names. The path-like names, engine.txt and
    // future-file.json are skipped without error, even though future-file's value is not text.
    d["files"] = Json{{"theme.txt", theme},      {"lang.txt", "fr"},   {"../evil.txt", "x"},
                      {"engine.txt", "cli"},     {"sub/tabs.json", "x"}, {"/tmp/abs", "x"},
                      {"future-file.json", 42}};
    return dumpJson(d);
  };
  auto first = importSettingsDocument(doc("Ocean"));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->Files, 2);
  EXPECT_EQ(home.readFile(home.configPath("theme.txt")), "Ocean");
  EXPECT_EQ(home.readFile(home.configPath("theme.txt.bak-import")), "Pro");
  // readFile gives "<missing>" for an absent file; lang.txt had no earlier copy, so no backup was
  // made.
  EXPECT_EQ(home.readFile(home.configPath("lang.txt.bak-import")), "<missing>");  // nothing to back up
  // Afterwards the folder holds the two written files, theme's single backup and the lock file.
  EXPECT_EQ(testing::namesIn(home.configPath("")),
            (std::set<std::string>{"theme.txt", "theme.txt.bak-import", "lang.txt", ".settings.lock"}));
  EXPECT_EQ(home.readFile(home.path(".config/evil.txt")), "<missing>");
  EXPECT_EQ(home.readFile("/tmp/abs"), "<missing>");

  // The backups hold the states before the last three imports, newest first.
  for (const char* theme : {"Grass", "Novel", "Solid"}) ASSERT_TRUE(importSettingsDocument(doc(theme)));
  EXPECT_EQ(home.readFile(home.configPath("theme.txt")), "Solid");
  EXPECT_EQ(home.readFile(home.configPath("theme.txt.bak-import")), "Novel");
  EXPECT_EQ(home.readFile(home.configPath("theme.txt.bak-import.2")), "Grass");
  EXPECT_EQ(home.readFile(home.configPath("theme.txt.bak-import.3")), "Ocean");
  EXPECT_EQ(home.readFile(home.configPath("theme.txt.bak-import.4")), "<missing>");

  // Only unlisted names: nothing written, no error.
  auto none = importSettingsDocument(R"({"app":"Orlith Virudodoz","files":{"engine.txt":"cli"}})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Files, 0);
}

TEST(SettingsIo, MalformedDocumentsChangeNothing) {
  TempHome home;
  home.writeFile(".config/OrlithCommander/theme.txt", "Pro");
  auto before = configFiles(home);
  // Each document fails with its exact message and leaves the folder as it was; in the fourth, a
  // valid lang.txt next to a bad theme.txt is not written either.
  struct {
    const char* doc;
    const char* error;
  } cases[] = {
      {"not json", "keine gültige Einstellungsdatei"},
      {"[1,2]", "keine gültige Einstellungsdatei"},
      {R"({"app":"Orlith Virudodoz","files":["theme.txt"]})", "keine gültige Einstellungsdatei"},
      {R"({"app":"Orlith Virudodoz","files":{"lang.txt":"de","theme.txt":7}})",
       "keine gültige Einstellungsdatei: theme.txt: Text erwartet"},
      {R"({"app":"Other","files":{"theme.txt":"Ocean"}})", "keine gültige Orlith-Virudodoz-Einstellungsdatei"},
      {R"({"app":"Orlith Virudodoz","files":{}})", "keine gültige Orlith-Virudodoz-Einstellungsdatei"},
      {R"({"app":"Orlith Virudodoz"})", "keine gültige Orlith-Virudodoz-Einstellungsdatei"},
  };
  for (const auto& c : cases) {
    auto r = importSettingsDocument(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().message, c.error) << c.doc;
    EXPECT_EQ(configFiles(home), before) << c.doc;
  }

  // Through the dialog: cancel is -1; an unreadable choice is an error.
  FixedPick shell;
  // The default empty answer gives Files -1 as the cancel marker, and the pick was offered two
  // filters.
  auto cancelled = importSettings(&shell);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->Files, -1);
  EXPECT_EQ(shell.asked.filters.size(), 2u);
  shell.answer = home.path("no-such.json");
  // A path that does not exist is an error, not a cancel.
  EXPECT_FALSE(importSettings(&shell));
  EXPECT_EQ(exportSettingsDocument("1.0.41").has_value(), true);
  // With its only settings file removed, export fails instead of producing an empty files map.
  std::remove(home.configPath("theme.txt").c_str());
  auto nothing = exportSettingsDocument("1.0.41");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "keine Einstellungen zum Exportieren gefunden");
}

TEST(SettingsIo, AFileOfTheWrongShapeChangesNothingAndIsNamed) {
  TempHome home;
  for (const auto& [name, text] : validFiles()) home.writeFile(".config/OrlithCommander/" + name, text);
  auto before = configFiles(home);
  // Each case breaks one file; the error names that file after a fixed prefix and carries
  // BadArgument.
  struct {
    const char* file;
    std::string content;
    const char* why;
  } cases[] = {
      {"sessions.json", "not json", "kein gültiges JSON"},
      {"sessions.json", R"({"id":"s1"})", "Liste erwartet"},
      {"sessions.json", R"([{"id":"s1","port":"22"}])", "Element 0: Feld \"port\": ganze Zahl erwartet"},
      {"sessions.json", R"([{"host":"h"}])", "Element 0: Feld \"id\" fehlt"},
      {"sessions.json", R"([{"id":"a"},{"id":"a"}])", "Element 1: die Kennung „a“ kommt zweimal vor"},
      {"sync-plans.json", R"([{"srcPath":"/a"}])", "Element 0: Feld \"name\": Text erwartet"},
      {"sync-plans.json", R"([{"name":"a","exclude":"*.tmp"}])", "Element 0: Feld \"exclude\": Liste von Texten erwartet"},
      {"sync-plans.json", R"([{"name":"a"},{"name":"a"}])", "Element 1: der Name „a“ kommt zweimal vor"},
      {"favorites.json", R"(["/a", 3])", "Liste von Texten erwartet"},
      {"custom-themes.json", R"({"Mine":{"bg":"red"}})", "Thema „Mine“: Feld \"bg\": Farbe erwartet"},
      {"custom-themes.json", "[]", "Objekt erwartet"},
      {"known_hosts", "box.example ssh-ed25519 AAAA\n", "Zeile 1: Schlüssel zu kurz"},
      {"theme.txt", "NoSuchTheme", "unbekannter Wert „NoSuchTheme“"},
      {"lang.txt", "xx", "unbekannter Wert „xx“"},
      {"uiscale.json", R"({"term":"big"})", "Feld \"term\": Zahl erwartet"},
      {"uiscale.json", "[]", "Objekt erwartet"},
      {"tabs.json", R"([{"local":"yes"}])", "Element 0: Feld \"local\": Wahrheitswert erwartet"},
      {"tabs.json", "{}", "Liste erwartet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.content);
    auto files = validFiles();
    files["theme.txt"] = "Ocean";  // a good file beside the broken one is not written either
    files[c.file] = c.content;
    auto r = importSettingsDocument(documentOf(files));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, std::string("keine gültige Einstellungsdatei: ") + c.file + ": " + c.why);
    EXPECT_EQ(r.error().code, ErrCode::BadArgument);
    // Nothing is written, not even the valid files, so every file is checked before the first
    // write.
    EXPECT_EQ(configFiles(home), before);
  }

  // A theme may name one the user has, or a custom theme of the same document (whose
  // import replaces the user's themes, so it comes last); an empty theme or language
  // is the default.
  for (auto [themes, theme] : {std::pair<std::string, std::string>{"", "Mine"}, {"", " "},
                               {R"({"Theirs":{"bg":"#000000"}})", "Theirs"}}) {
    // The first pair finds "Mine" in the home's custom-themes.json written at the start, since
    // this document carries no themes.
    auto files = std::map<std::string, std::string>{{"theme.txt", theme}, {"lang.txt", ""}};
    if (!themes.empty()) files["custom-themes.json"] = themes;
    auto r = importSettingsDocument(documentOf(files));
    EXPECT_TRUE(r) << theme << ": " << r.error().message;
  }
}

TEST(SettingsIo, ImportedHostKeysAreMergedNeverTrustedOverTheUsersOwn) {
  TempHome home;
  // The user's own file includes a comment line, which the merge must keep as written.
  const std::string own = "a.example " + kKeyA + "\n# my comment\n";
  home.writeFile(".config/OrlithCommander/known_hosts", own);
  // The user's ssh known_hosts counts too: it already trusts u.example with kKeyA.
  home.writeFile(".ssh/known_hosts", "u.example " + kKeyA + "\n");
  std::string imported = "a.example " + kKeyB + "\n" +          // would change a.example's key
                         "b.example,[C.example]:2222 " + kKeyB + "\n" +  // new hosts
                         "u.example " + kKeyB + "\n" +          // the user's ssh file has another key
                         "a.example " + kKeyA + "\n" +          // already trusted: nothing to add
                         "*.wild " + kKeyB + "\n" +             // a pattern is no named host
                         "@revoked a.example " + kKeyA + "\n" +  // would lock the user out
                         "@cert-authority *.example " + kKeyB + "\n" + "b.example " + kKeyB + "\n";
  auto r = importSettingsDocument(documentOf({{"known_hosts", imported}}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Files, 1);
  // b.example and [C.example]:2222 come from one line but are written as separate lines with the
  // host lowercased; the later b.example line adds nothing. The order follows the imported text.
  EXPECT_EQ(r->HostsAdded, (std::vector<std::string>{"b.example", "[c.example]:2222"}));
  // Both hosts already have a different trusted key, so the user's key stays and the host is only
  // reported.
  EXPECT_EQ(r->HostsKept, (std::vector<std::string>{"a.example", "u.example"}));
  EXPECT_EQ(home.readFile(home.configPath("known_hosts")),
            own + "b.example " + kKeyB + "\n[c.example]:2222 " + kKeyB + "\n");
  // The backup holds the file as it was before the merge.
  EXPECT_EQ(home.readFile(home.configPath("known_hosts.bak-import")), own);

  // Nothing new: the file is not rewritten and not counted, but the kept host is told.
  auto again = importSettingsDocument(documentOf({{"known_hosts", "a.example " + kKeyB + "\n"}}));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->Files, 0);
  EXPECT_TRUE(again->HostsAdded.empty());
  EXPECT_EQ(again->HostsKept, std::vector<std::string>{"a.example"});
  // The backup is still the original, so an import that adds nothing neither rewrites the file nor
  // rotates backups.
  EXPECT_EQ(home.readFile(home.configPath("known_hosts.bak-import")), own);
}

TEST(SettingsIo, TheDocumentIsReadFromARegularFileOfAtMost4MiB) {
  TempHome home;
  FixedPick shell;
  // Runs the import on its own thread so that a read that blocks shows as a failure,
  // not as a test that never ends.
  auto importOf = [&](const std::string& path) -> std::optional<Result<SettingsImport>> {
    shell.answer = path;
    // The promise sits in a shared_ptr so the detached thread can still set it after importOf has
    // given up; no answer within 5 s returns nullopt, meaning the import blocked.
    auto done = std::make_shared<std::promise<Result<SettingsImport>>>();
    auto answer = done->get_future();
    std::thread([&shell, done] { done->set_value(importSettings(&shell)); }).detach();
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
    return answer.get();
  };

  ASSERT_EQ(::mkfifo(home.path("pipe.json").c_str(), 0600), 0);
  auto fifo = importOf(home.path("pipe.json"));
  if (!fifo) {
    // If the import blocked, opening the write end non-blocking and closing it gives the waiting
    // reader end of file, so the detached thread can finish.
    int unblock = ::open(home.path("pipe.json").c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
  }
  ASSERT_TRUE(fifo) << "a FIFO was waited on";
  ASSERT_FALSE(*fifo);
  // The FIFO is rejected by its file type before any read.
  EXPECT_EQ(fifo->error().message, "keine reguläre Datei: " + home.path("pipe.json"));

  std::string big = documentOf({{"theme.txt", "Ocean"}});
  // Padding of kMaxSettingsDocument bytes is inserted before the closing brace, pushing the file
  // past the limit; the message gives 4194304 bytes, and theme.txt stays unwritten.
  big.insert(big.size() - 1, ",\"pad\":\"" + std::string(kMaxSettingsDocument, 'x') + "\"");
  home.writeFile("big.json", big);
  auto tooBig = importOf(home.path("big.json"));
  ASSERT_TRUE(tooBig);
  ASSERT_FALSE(*tooBig);
  EXPECT_EQ(tooBig->error().message, "Datei zu groß (mehr als 4194304 Bytes): " + home.path("big.json"));
  EXPECT_EQ(home.readFile(home.configPath("theme.txt")), "<missing>");

  auto zero = importOf("/dev/zero");
  ASSERT_TRUE(zero) << "/dev/zero was read";
  ASSERT_FALSE(*zero);
  // /dev/zero is not a regular file and is rejected by type, so its endless content is never read.
  EXPECT_EQ(zero->error().message, "keine reguläre Datei: /dev/zero");

  home.writeFile("ok.json", documentOf({{"theme.txt", "Ocean"}}));
  auto ok = importOf(home.path("ok.json"));
  // A small regular file imports its single file.
  ASSERT_TRUE(ok && *ok) << (ok ? (*ok).error().message : "blocked");
  EXPECT_EQ((*ok)->Files, 1);
}

TEST(Defender, NotSupportedHere) {
  // Defender support is reported as unsupported rather than missing, and adding exclusions fails.
  DefenderInfo info = defenderCheck({"/home/u/src", "/home/u/dst"});
  EXPECT_FALSE(info.Supported);
  EXPECT_FALSE(info.Missing);
  EXPECT_FALSE(defenderAddExclusions({"/home/u/src"}));
}

}  // namespace
}  // namespace oc
