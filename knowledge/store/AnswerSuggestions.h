#pragma once

#include "knowledge/Entry.h"
#include "platform/system/Result.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace knowledge {

// An entry that may answer the report being typed.
struct Suggestion {
    std::int64_t key = 0; // 連番
    double score = 0;     // higher is better; never rises down a list
    QString firstLine;    // the first line of 質問
};

// What the report window asks of the knowledge base while a report is typed; app/ hands it in
// as it hands in the store's settings. Both calls may come from any thread, several at once.
// The implementation is knowledge::StoreSuggestions (StoreSuggestions.h): app/ makes one with
// std::make_shared<knowledge::StoreSuggestions>(settings.store), has it prepare() on a worker
// once the knowledge window is on the screen, and hands it to the report window.
class AnswerSuggestions {
public:
    virtual ~AnswerSuggestions() = default;

    // The entries that best answer `reportText`, best first (ties in ascending 連番), at most
    // `limit`; empty when none is relevant enough or the knowledge base holds none.
    virtual platform::Result<std::vector<Suggestion>> suggest(const QString& reportText,
                                                              std::size_t limit) = 0;

    // The entry as stored now; a failure when it has been deleted since it was suggested.
    virtual platform::Result<Entry> entry(std::int64_t key) = 0;
};

} // namespace knowledge
