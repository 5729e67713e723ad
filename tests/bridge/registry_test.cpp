/*
 * Tests the Registry, which maps a method name to a typed callable: a JSON array of arguments is
 * decoded into the parameter types, the callable runs, and the outcome returns as a CallOutcome
 * holding an ok flag and text. Records such as Point and Shape take part through a static fields
 * tuple of key and member pairs, plus a tsName. sampleRegistry builds a fresh registry for each
 * test. The tests check encoded results, error texts that locate the bad argument, and the
 * generated TypeScript wrappers.
 */
#include "bridge/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace oc {
namespace {

// The keys given to field() are the JSON keys used both ways, and tsName names the TypeScript
// interface; a key missing from the input leaves the member's default.
struct Point {
  int64_t X = 0;
  std::string Label;
  std::vector<std::string> Tags;
  static constexpr const char* tsName = "Point";
  static constexpr auto fields =
      std::make_tuple(field("x", &Point::X), field("label", &Point::Label), field("tags", &Point::Tags));
};

// Points nests a record in a list, so a decoding error reports both the list's 0-based element and
// the field inside it.
struct Shape {
  std::vector<Point> Points;
  static constexpr const char* tsName = "Shape";
  static constexpr auto fields = std::make_tuple(field("points", &Shape::Points));
};

// The optional name list names the parameters for error texts and bindings. Fails returns an error
// Result while Throws throws, so the two failure paths can be told apart.
Registry sampleRegistry() {
  Registry r;
  r.add("Add", [](int64_t a, int64_t b) { return a + b; }, {"a", "b"});
  r.add("Fails", []() -> Result<int> { return fail("Datei nicht gefunden: x"); });
  r.add("Nothing", []() -> Status { return {}; });
  r.add("Throws", []() -> int { throw std::runtime_error("boom"); });
  r.add("Move", [](Point p) {
    p.X += 1;
    p.Tags.push_back(p.Label);
    return p;
  }, {"point"});
  r.add("Outline", [](Shape s) { return static_cast<int64_t>(s.Points.size()); }, {"shape"});
  r.add("Describe", [](std::string s, bool b, int64_t n) { return "[" + s + "]" + (b ? "t" : "f") + std::to_string(n); },
        {"s", "b", "n"});
  return r;
}

// Every literal passed here parses, so the result is dereferenced without a check.
WireJson args(const char* text) { return *parseWireJson(text); }

TEST(Registry, DecodesArgumentsAndEncodesResults) {
  Registry r = sampleRegistry();
  struct Case {
    const char* method;
    const char* args;
    bool ok;
    std::string text;
  } cases[] = {
      {"Add", "[2, 3]", true, "5"},
      {"Add", "[2.0, 3]", true, "5"},  // JS integers may arrive as floats
      {"Nothing", "[]", true, ""},
      {"Move", R"([{"x": 1, "label": "a", "tags": ["t"]}])", true, R"({"x":2,"label":"a","tags":["t","a"]})"},
      {"Move", R"([{"label": "b"}])", true, R"({"x":1,"label":"b","tags":["b"]})"},  // missing keys keep defaults
      {"Outline", R"([{"points": [{"x": 1}, {"x": 2}]}])", true, "2"},
      {"Describe", R"(["x", true, 3])", true, R"("[x]t3")"},
      // The page sends null for a value it left unset: the zero value of its type.
      {"Describe", "[null, null, null]", true, R"("[]f0")"},
      {"Move", R"([{"x": null, "label": null, "tags": null}])", true, R"({"x":1,"label":"","tags":[""]})"},
  };
  // Nothing returns a Status, and its success text is empty because there is no value to encode.
  for (const auto& c : cases) {
    CallOutcome out = r.call(c.method, args(c.args));
    EXPECT_EQ(out.ok, c.ok) << c.method << " " << c.args << ": " << out.text;
    EXPECT_EQ(out.text, c.text) << c.method << " " << c.args;
  }
}

// Argument numbers in these texts count from 1 and Element indexes from 0; in the Outline case,
// the second point's tags hold a number at index 0.
TEST(Registry, BadCallsNameTheMethodAndArgument) {
  Registry r = sampleRegistry();
  struct Case {
    const char* method;
    const char* args;
    std::string error;
  } cases[] = {
      {"Nope", "[]", "unbekannte Methode \"Nope\""},
      {"Add", "[1]", "Add: falsche Anzahl Argumente: erwartet 2, erhalten 1"},
      {"Add", "[1, 2, 3]", "Add: falsche Anzahl Argumente: erwartet 2, erhalten 3"},
      {"Add", "[1, \"2\"]", "Add: Argument 2 (b): ganze Zahl erwartet"},
      {"Add", "[1.5, 2]", "Add: Argument 1 (a): ganze Zahl erwartet"},
      {"Add", "{\"a\": 1}", "Add: Argumente müssen eine Liste sein"},
      {"Move", "[[1]]", "Move: Argument 1 (point): Point erwartet"},
      {"Move", R"([{"x": "1"}])", "Move: Argument 1 (point): Feld \"x\": ganze Zahl erwartet"},
      {"Outline", R"([{"points": [{"x": 1}, {"tags": [1]}]}])",
       "Outline: Argument 1 (shape): Feld \"points\": Element 1: Feld \"tags\": Element 0: Text erwartet"},
  };
  for (const auto& c : cases) {
    CallOutcome out = r.call(c.method, args(c.args));
    EXPECT_FALSE(out.ok) << c.method << " " << c.args;
    EXPECT_EQ(out.text, c.error);
  }
}

// A returned failure keeps its text unchanged, while an exception's message is prefixed with the
// method name and a fixed phrase.
TEST(Registry, ErrorResultRejectsWithExactlyItsText) {
  Registry r = sampleRegistry();
  CallOutcome out = r.call("Fails", Json::array());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "Datei nicht gefunden: x");
  CallOutcome thrown = r.call("Throws", Json::array());
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.text, "Throws: interner Fehler: boom");
}

// Integer parameters map to number, vectors to T[], and a Status result to Promise<void>. Records
// used by methods become interfaces, and so do records nested inside them.
TEST(Registry, GeneratesTypedWrappers) {
  std::string ts = sampleRegistry().typescriptBindings();
  EXPECT_NE(ts.find("export function Add(a: number, b: number): Promise<number> { return call(\"Add\", [a, b]); }"),
            std::string::npos)
      << ts;
  EXPECT_NE(ts.find("export function Nothing(): Promise<void>"), std::string::npos);
  EXPECT_NE(ts.find("export interface Point { x: number; label: string; tags: string[]; }"), std::string::npos);
  EXPECT_NE(ts.find("export interface Shape { points: Point[]; }"), std::string::npos);  // nested records too
}

}  // namespace
}  // namespace oc
