// What the info and permissions dialogs show of one entry beyond its listing row:
// the whole mode with set-id and sticky bits (the row carries only the nine
// permission bits) and, for a link, the text it points to.
#pragma once

#include <string>
#include <tuple>

#include "bridge/codec.h"
#include "core/error.h"
#include "fs/fs.h"

namespace oc {

struct EntryDetails {
  std::string ModeOctal;   // the entry's mode & 07777 as four octal digits ("1777"); of a link's target
  bool IsSymlink = false;
  std::string LinkTarget;  // the link's text; "" for anything else

  static constexpr const char* tsName = "EntryDetails";
  static constexpr auto fields =
      std::make_tuple(field("modeOctal", &EntryDetails::ModeOctal), field("isSymlink", &EntryDetails::IsSymlink),
                      field("linkTarget", &EntryDetails::LinkTarget));
};

// The details of `path` on `fs`; a link's mode is that of its target (what chmod
// changes), or of the link itself when the target cannot be reached.
Result<EntryDetails> entryDetails(Fs& fs, const std::string& path);

}  // namespace oc
