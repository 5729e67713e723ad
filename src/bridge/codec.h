// How C++ values cross the bridge: decoding call arguments from JSON, writing results
// and event payloads as JSON text, and naming each type for the generated TypeScript.
//
// Supported: text (and text views, written only), bool, integers, double, lists,
// maps keyed by text, optionals (null when empty), raw Json, and records. Each type also tells the size of its
// text before it is written (sizeHint: exact unless strings need escapes, which
// are rare), so that an answer is written once into a buffer reserved once.
// A record lists its JSON keys once:
//
//   struct FileEntry {
//     std::string Name; ...
//     static constexpr const char* tsName = "FileEntry";
//     static constexpr auto fields = std::make_tuple(field("name", &FileEntry::Name), ...);
//   };
#pragma once

#include <charconv>
#include <concepts>
#include <cstring>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json.h"

namespace oc {

template <class T, class M>
struct Field {
  const char* key;
  M T::*member;
  bool omitEmpty = false;  // left out of the JSON while it holds its default value
};
template <class T, class M>
constexpr Field<T, M> field(const char* key, M T::*member) {
  return {key, member, false};
}
template <class T, class M>
constexpr Field<T, M> optionalField(const char* key, M T::*member) {
  return {key, member, true};
}

template <class T>
concept Record = requires {
  T::fields;
  T::tsName;
};

// Where decoding failed, e.g. "Text erwartet" or "Feld \"name\": Text erwartet".
struct DecodeError {
  std::string what;
};

// What an optional field leaves out: "", false, 0, an empty list, an unset optional.
template <class M>
bool isEmptyValue(const M& v) {
  if constexpr (std::is_arithmetic_v<M>) return v == M{};
  else if constexpr (requires { v.has_value(); }) return !v.has_value();
  else if constexpr (requires { v.empty(); }) return v.empty();
  else return false;
}

template <class T, class Enable = void>
struct Codec;

// Decoding reads either JSON value type (Json or WireJson, see core/json.h), so the
// same records serve settings files and incoming calls. A null text, truth value or
// number decodes to "", false or 0: the page sends null for a value it left unset.
template <class J>
concept JsonValue = std::is_same_v<J, Json> || std::is_same_v<J, WireJson>;

template <>
struct Codec<std::string> {
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, std::string& out) {
    if (j.is_null()) {
      out.clear();
      return std::nullopt;
    }
    if (!j.is_string()) return DecodeError{"Text erwartet"};
    const std::string& text = j.template get_ref<const std::string&>();
    // Every text from the page ends up in a C interface (a path, a name, a
    // password, a command-line argument), which would see only the part before a
    // NUL: "dir\0/../keep.txt" would name a different file than the one shown.
    if (text.find('\0') != std::string::npos) return DecodeError{"Text mit NUL-Zeichen wird nicht angenommen"};
    out = text;
    return std::nullopt;
  }
  static void write(std::string& out, const std::string& v) { appendJsonString(out, v); }
  static size_t sizeHint(const std::string& v) { return v.size() + 2; }
  static std::string ts() { return "string"; }
};

// A view is only ever written: results that refer to text held elsewhere (the
// owner keeps it alive until the answer is encoded).
template <>
struct Codec<std::string_view> {
  static void write(std::string& out, std::string_view v) { appendJsonString(out, v); }
  static size_t sizeHint(std::string_view v) { return v.size() + 2; }
  static std::string ts() { return "string"; }
};

template <>
struct Codec<bool> {
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, bool& out) {
    if (j.is_null()) {
      out = false;
      return std::nullopt;
    }
    if (!j.is_boolean()) return DecodeError{"Wahrheitswert erwartet"};
    out = j.template get<bool>();
    return std::nullopt;
  }
  static void write(std::string& out, bool v) {
    if (v) out.append("true", 4);
    else out.append("false", 5);
  }
  static size_t sizeHint(bool) { return 5; }
  static std::string ts() { return "boolean"; }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, T& out) {
    if (j.is_null()) {
      out = 0;
      return std::nullopt;
    }
    if (j.is_number_integer()) {
      if (j.is_number_unsigned()) {
        auto u = j.template get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return DecodeError{"Zahl außerhalb des Bereichs"};
        out = static_cast<T>(u);
        return std::nullopt;
      }
      auto i = j.template get<int64_t>();
      if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
        return DecodeError{"Zahl außerhalb des Bereichs"};
      out = static_cast<T>(i);
      return std::nullopt;
    }
    if (j.is_number_float()) {  // JS numbers such as 3.0 arrive as floats
      double d = j.template get<double>();
      if (d != static_cast<double>(static_cast<int64_t>(d))) return DecodeError{"ganze Zahl erwartet"};
      J asInt = static_cast<int64_t>(d);
      return decode(asInt, out);
    }
    return DecodeError{"ganze Zahl erwartet"};
  }
  static void write(std::string& out, T v) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, size_t(end - buf));
  }
  static size_t sizeHint(T v) {
    // Most numbers on the wire are small (flags, counts); sizes and times have a few digits more.
    size_t n = v < 0 ? 2 : 1;
    for (auto u = v < 0 ? ~static_cast<std::make_unsigned_t<T>>(v) + 1 : static_cast<std::make_unsigned_t<T>>(v); u >= 10; u /= 10) ++n;
    return n;
  }
  static std::string ts() { return "number"; }
};

template <>
struct Codec<double> {
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, double& out) {
    if (j.is_null()) {
      out = 0;
      return std::nullopt;
    }
    if (!j.is_number()) return DecodeError{"Zahl erwartet"};
    out = j.template get<double>();
    return std::nullopt;
  }
  static void write(std::string& out, double v) { appendJson(out, Json(v)); }
  static size_t sizeHint(double) { return 24; }
  static std::string ts() { return "number"; }
};

template <>
struct Codec<Json> {
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, Json& out) {
    out = Json(j);
    return std::nullopt;
  }
  static void write(std::string& out, const Json& v) { appendJson(out, v); }
  static size_t sizeHint(const Json&) { return 16; }  // free-form: grows as it must
  static std::string ts() { return "any"; }
};

template <class T>
struct Codec<std::vector<T>> {
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, std::vector<T>& out) {
    if (j.is_null()) {  // an absent list
      out.clear();
      return std::nullopt;
    }
    if (!j.is_array()) return DecodeError{"Liste erwartet"};
    out.clear();
    out.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      T item{};
      if (auto err = Codec<T>::decode(j[i], item)) return DecodeError{"Element " + std::to_string(i) + ": " + err->what};
      out.push_back(std::move(item));
    }
    return std::nullopt;
  }
  static void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      Codec<T>::write(out, v[i]);
    }
    out += ']';
  }
  static size_t sizeHint(const std::vector<T>& v) {
    size_t n = 2 + (v.empty() ? 0 : v.size() - 1);
    for (const auto& item : v) n += Codec<T>::sizeHint(item);
    return n;
  }
  static std::string ts() { return Codec<T>::ts() + "[]"; }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, std::map<std::string, T>& out) {
    if (j.is_null()) {
      out.clear();
      return std::nullopt;
    }
    if (!j.is_object()) return DecodeError{"Objekt erwartet"};
    out.clear();
    for (auto it = j.begin(); it != j.end(); ++it) {
      T item{};
      if (auto err = Codec<T>::decode(it.value(), item)) return DecodeError{"Schlüssel \"" + it.key() + "\": " + err->what};
      out.emplace(it.key(), std::move(item));
    }
    return std::nullopt;
  }
  static void write(std::string& out, const std::map<std::string, T>& v) {
    out += '{';
    bool first = true;
    for (const auto& [k, item] : v) {
      if (!first) out += ',';
      first = false;
      appendJsonString(out, k);
      out += ':';
      Codec<T>::write(out, item);
    }
    out += '}';
  }
  static size_t sizeHint(const std::map<std::string, T>& v) {
    size_t n = 2;
    for (const auto& [k, item] : v) n += k.size() + 4 + Codec<T>::sizeHint(item);
    return n;
  }
  static std::string ts() { return "Record<string, " + Codec<T>::ts() + ">"; }
};

template <class T>
struct Codec<std::optional<T>> {
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, std::optional<T>& out) {
    if (j.is_null()) {
      out.reset();
      return std::nullopt;
    }
    T item{};
    if (auto err = Codec<T>::decode(j, item)) return err;
    out = std::move(item);
    return std::nullopt;
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) Codec<T>::write(out, *v);
    else out.append("null", 4);
  }
  static size_t sizeHint(const std::optional<T>& v) { return v ? Codec<T>::sizeHint(*v) : 4; }
  static std::string ts() { return Codec<T>::ts() + " | null"; }
};

template <Record T>
struct Codec<T> {
  // Missing keys keep the member's default, as a tolerant reader of page records should.
  template <JsonValue J>
  static std::optional<DecodeError> decode(const J& j, T& out) {
    if (!j.is_object()) return DecodeError{std::string(T::tsName) + " erwartet"};
    std::optional<DecodeError> err;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (err) return;
                auto it = j.find(f.key);
                if (it == j.end() || it->is_null()) return;
                if (auto e = Codec<std::remove_cvref_t<decltype(out.*(f.member))>>::decode(*it, out.*(f.member)))
                  err = DecodeError{std::string("Feld \"") + f.key + "\": " + e->what};
              }(),
              ...);
        },
        T::fields);
    return err;
  }
  // Keys are written as they are, so they must need no escapes.
  static constexpr bool plainKey(const char* k) {
    for (; *k; ++k)
      if (*k == '"' || *k == '\\' || static_cast<unsigned char>(*k) < 0x20 || static_cast<unsigned char>(*k) >= 0x80)
        return false;
    return true;
  }
  static_assert(std::apply([](const auto&... f) { return (plainKey(f.key) && ...); }, T::fields),
                "record keys must be plain ASCII without quotes or backslashes");

  static void write(std::string& out, const T& v) {
    out += '{';
    bool first = true;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (f.omitEmpty && isEmptyValue(v.*(f.member))) return;
                if (first) {
                  out += '"';
                  first = false;
                } else {
                  out.append(",\"", 2);
                }
                out.append(f.key, std::char_traits<char>::length(f.key));
                out.append("\":", 2);
                Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::write(out, v.*(f.member));
              }(),
              ...);
        },
        T::fields);
    out += '}';
  }
  static size_t sizeHint(const T& v) {
    size_t n = 2;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (f.omitEmpty && isEmptyValue(v.*(f.member))) return;
                n += std::char_traits<char>::length(f.key) + 4 +
                     Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::sizeHint(v.*(f.member));
              }(),
              ...);
        },
        T::fields);
    return n;
  }
  static std::string ts() { return T::tsName; }
  // "export interface FileEntry { name: string; ... }"
  static std::string tsDeclaration() {
    std::string decl = std::string("export interface ") + T::tsName + " {";
    std::apply(
        [&](const auto&... f) {
          ((decl += std::string(" ") + f.key + (f.omitEmpty ? "?: " : ": ") +
                    Codec<std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>>::ts() + ";"),
           ...);
        },
        T::fields);
    return decl + " }";
  }
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

// Adds the TypeScript declaration of every record reachable from T (name -> text).
template <class T>
void collectTsDeclarations(std::map<std::string, std::string>& decls) {
  if constexpr (IsVector<T>::value || IsOptional<T>::value) {
    collectTsDeclarations<typename T::value_type>(decls);
  } else if constexpr (IsTextMap<T>::value) {
    collectTsDeclarations<typename T::mapped_type>(decls);
  } else if constexpr (requires { typename Codec<T>::Element; }) {
    collectTsDeclarations<typename Codec<T>::Element>(decls);  // a list that writes itself
  } else if constexpr (Record<T>) {
    if (decls.count(T::tsName)) return;
    decls[T::tsName] = Codec<T>::tsDeclaration();
    std::apply(
        [&](const auto&... f) {
          (collectTsDeclarations<std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>>(decls), ...);
        },
        T::fields);
  }
}

// Writes any supported value as JSON text.
template <class T>
void writeValue(std::string& out, const T& v) {
  Codec<T>::write(out, v);
}

// The size of the text writeValue gives (at least; more only for escapes).
template <class T>
size_t jsonSizeHint(const T& v) {
  return Codec<T>::sizeHint(v);
}

template <class T>
std::string toJsonText(const T& v) {
  std::string out;
  out.reserve(Codec<T>::sizeHint(v));
  Codec<T>::write(out, v);
  return out;
}

}  // namespace oc
