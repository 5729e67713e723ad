// The AI engine and its suggestions: the methods the page calls. The key goes in
// and never comes out: the page learns only whether one is stored.
#include "ai/claude.h"
#include "ai/suggest.h"
#include "api/bindings.h"
#include "ai/merge3_ai.h"

namespace oc {

// Each binding fetches systemCredentialStore() on its own call; the brace lists give the names of
// each lambda's parameters in order.
void registerAiBindings(Registry& r, App&) {
  // The key goes in and only a Status comes back; no binding returns it.
  r.add("SetAnthropicKey", [](std::string key) { return setAnthropicKey(systemCredentialStore(), key); }, {"key"});
  r.add("HasAnthropicKey", [] { return hasAnthropicKey(systemCredentialStore()); });
  r.add("HasClaudeCLI", [] { return !claudeCLIPath().empty(); });
  r.add("CanAI", [] { return canAI(systemCredentialStore()); });
  r.add("GetEngine", [] { return renameEngine(); });
  r.add("SetEngine", [](std::string value) { return setRenameEngine(value); }, {"value"});
  r.add("SuggestRenames",
        [](std::string instruction, std::vector<std::string> names, std::vector<std::string> meta) {
          return suggestRenames(systemCredentialStore(), instruction, names, meta);
        },
        {"instruction", "names", "meta"});
  r.add("SuggestFilters", [](std::string intent) { return suggestFilters(systemCredentialStore(), intent); },
        {"intent"});
  // Builds the same user text Merge3ResolveAI would send, with no request and no key needed;
  // segments without conflicts give "" rather than the "merge.err.noConflicts" error.
  r.add("Merge3AIPreview", [](std::vector<Json> segments) -> Result<std::string> {
    OC_ASSIGN_OR_RETURN(auto conflicts, conflictsOfSegments(segments));
    return buildMergeConflictPrompt(conflicts);
  }, {"segments"});
  // Segments are read by the same conflictsOfSegments, so preview and request show the same
  // conflicts in the same order.
  r.add("Merge3ResolveAI", [](std::vector<Json> segments) -> Result<std::vector<Merge3AISuggestion>> {
    OC_ASSIGN_OR_RETURN(auto conflicts, conflictsOfSegments(segments));
    return merge3ResolveAI(systemCredentialStore(), conflicts);
  }, {"segments"});
}

}  // namespace oc
