// AI help for a three-way merge: only the conflicting regions (base, mine and
// theirs of each) go to the model, never the whole file, and the answer is one
// proposal per conflict, in conflict order.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"
#include "core/json.h"
#include "remote/credentials.h"

namespace oc {

// The three versions of one conflicting region.
struct MergeConflictText {
  std::vector<std::string> base, mine, theirs;
};

struct Merge3AISuggestion {
  int64_t Index = 0;               // as the model wrote it; proposals are matched by position
  std::vector<std::string> Lines;  // the proposed region, without line terminators
  std::string Reason;              // one sentence

  static constexpr const char* tsName = "Merge3AISuggestion";
  static constexpr auto fields =
      std::make_tuple(field("index", &Merge3AISuggestion::Index), field("lines", &Merge3AISuggestion::Lines),
                      field("reason", &Merge3AISuggestion::Reason));
};

extern const char* const kMergeSystemText;

// The conflicts of a segment list as the page holds it (records with `kind` and,
// for "conflict", `base`, `mine` and `theirs`), in order; other kinds are skipped.
Result<std::vector<MergeConflictText>> conflictsOfSegments(const std::vector<Json>& segments);

// The user text: a "### conflict N" block per conflict with its three versions.
std::string buildMergeConflictPrompt(const std::vector<MergeConflictText>& conflicts);
Result<std::vector<Merge3AISuggestion>> parseMergeSuggestions(std::string_view answer);

// One proposal per conflict; "merge.err.noConflicts" without any conflict (and
// without any request).
Result<std::vector<Merge3AISuggestion>> merge3ResolveAI(CredentialStore& store,
                                                        const std::vector<MergeConflictText>& conflicts);

}  // namespace oc
