// The program as the system's default application for Markdown files, and the
// marker that the user was asked about it once. The platform's part (reading and
// changing the default) is in defaultapp_<os>.cpp.
#pragma once

#include <string>

#include "bridge/codec.h"
#include "core/error.h"

namespace oc {

struct DefaultAppState {
  bool Supported = false;
  bool Known = false;      // whether the current default could be read
  bool IsDefault = false;
  std::string Mode;        // "direct": the program sets it; "settings": the user does, in the system settings

  static constexpr const char* tsName = "DefaultAppState";
  static constexpr auto fields =
      std::make_tuple(field("supported", &DefaultAppState::Supported), field("known", &DefaultAppState::Known),
                      field("isDefault", &DefaultAppState::IsDefault), field("mode", &DefaultAppState::Mode));
};

// The MIME type the default is asked and set for.
inline constexpr const char* kMarkdownMime = "text/markdown";

DefaultAppState markdownDefaultState();
// Makes the program the default (or opens the place where the user does). A
// failure starts with "md.err.setDefault", the page's message key.
Status makeMarkdownDefault();

// "md-default-asked" in the configuration folder; only its existence counts.
std::string mdDefaultAskedFile();
bool markdownDefaultAsked();
Status setMarkdownDefaultAsked();

}  // namespace oc
