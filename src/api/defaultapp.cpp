// The program as the default application for Markdown files: the methods the page calls.
#include "api/bindings.h"
#include "platform/defaultapp.h"
#include "platform/privacy.h"

namespace oc {

void registerDefaultAppBindings(Registry& r, App&) {
  r.add("MarkdownDefaultState", [] { return markdownDefaultState(); });
  r.add("MakeMarkdownDefault", [] { return makeMarkdownDefault(); });
  r.add("MarkdownDefaultAsked", [] { return markdownDefaultAsked(); });
  r.add("SetMarkdownDefaultAsked", [] { return setMarkdownDefaultAsked(); });
  r.add("OpenPrivacySettings", [] { openPrivacySettings(); });
}

}  // namespace oc
