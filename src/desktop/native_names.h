// File names between Qt and the backend without losing bytes.
//
// A Linux file name is bytes; Qt holds names as QString, decoded as UTF-8, and a
// byte that is not valid UTF-8 becomes U+FFFD on the way in. A name such as the
// Latin-1 "caf\xe9.md" would then reach the backend as a path that names no file.
// So wherever a path crosses from Qt to the backend the bytes are taken from where
// they still exist: the raw text/uri-list of a drop, our own JSON codec for the
// arguments of a second launch, and, for the path a chooser returns, the folder on
// disk (see pathFromQt). The page itself keeps such names as the JSON codec writes
// them (docs/non-utf8-names.md).
//
// Header-only and free of widgets, so the tests can check it without a window.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "fs/local_fs.h"

namespace oc {

namespace native_names_detail {

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string percentDecodeBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = hexDigit(s[i + 1]), l = hexDigit(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out += char(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

inline bool exists(const std::string& path) { return localFs().lstat(path).has_value(); }

}  // namespace native_names_detail

// The local paths of a text/uri-list (RFC 2483), byte for byte: "file:" URIs with
// no host or "localhost", percent escapes decoded to the bytes they stand for.
inline std::vector<std::string> localPathsFromUriList(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    size_t eol = list.find('\n');
    std::string_view line = list.substr(0, eol);
    list.remove_prefix(eol == std::string_view::npos ? list.size() : eol + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string_view rest;
    if (line.starts_with("file:///")) rest = line.substr(7);
    else if (line.starts_with("file://localhost/")) rest = line.substr(16);
    else if (line.starts_with("file:/") && !line.starts_with("file://")) rest = line.substr(5);
    else continue;
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path = native_names_detail::percentDecodeBytes(rest);
    if (!path.empty() && path.find('\0') == std::string::npos) paths.push_back(std::move(path));
  }
  return paths;
}

// The bytes of a path that Qt handed over as `path`. A path that names a file as
// it is, or holds no replacement character, is taken as it is. Otherwise each
// element with a replacement character is looked up in its folder: the one entry
// whose name Qt would show as that element is the file meant. When none or more
// than one fits, the path stays as Qt gave it (and will name no file).
inline std::string pathFromQt(const QString& path) {
  using native_names_detail::exists;
  std::string direct = QFile::encodeName(path).toStdString();
  if (!path.contains(QChar(QChar::ReplacementCharacter)) || exists(direct)) return direct;

  std::string resolved;
  const QStringList parts = path.split(QLatin1Char('/'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    if (i > 0) resolved += '/';
    if (!part.contains(QChar(QChar::ReplacementCharacter))) {
      resolved += QFile::encodeName(part).toStdString();
      continue;
    }
    // `resolved` ends in the separator just added; "/" alone is the root.
    std::string folder = i == 0                ? std::string(".")
                         : resolved.size() == 1 ? resolved
                                                : resolved.substr(0, resolved.size() - 1);
    auto entries = localFs().list(folder);
    if (!entries) return direct;
    std::string match;
    int matches = 0;
    for (const FsEntry& e : *entries) {
      if (QFile::decodeName(e.name.c_str()) == part) {
        match = e.name;
        ++matches;
      }
    }
    if (matches != 1) return direct;
    resolved += match;
  }
  return resolved;
}

// The message a second launch sends to the running program: its arguments and
// working folder, written by our own codec so that no byte of a name is lost.
inline std::string encodeLaunchRequest(const std::vector<std::string>& args, const std::string& workDir) {
  Json list = Json::array();
  for (const auto& a : args) list.push_back(a);
  return dumpJson(Json{{"args", std::move(list)}, {"workDir", workDir}}) + "\n";
}

inline bool decodeLaunchRequest(std::string_view line, std::vector<std::string>& args, std::string& workDir) {
  auto doc = parseJson(line);
  if (!doc || !doc->is_object()) return false;
  auto list = doc->find("args");
  if (list != doc->end() && list->is_array())
    for (const auto& a : *list)
      if (a.is_string()) args.push_back(a.get<std::string>());
  auto dir = doc->find("workDir");
  if (dir != doc->end() && dir->is_string()) workDir = dir->get<std::string>();
  return true;
}

}  // namespace oc
