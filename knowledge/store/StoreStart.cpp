#include "knowledge/store/StoreStart.h"

#include "knowledge/KnowledgeMessages.h"

#include <optional>

namespace knowledge {

namespace {

// Another try may wait the whole busy time for the other program, with no window on the screen
// yet: a small progress window says that the program is waiting meanwhile. Its Cancel gives up
// once the try has ended (the open itself cannot be cut short), unless the try succeeded.
platform::Result<KnowledgeStore> openShowingTheWait(const StoreSettings& settings,
                                                    platform::Prompter& prompter, bool& gaveUp) {
    std::optional<platform::Result<KnowledgeStore>> opened;
    prompter.runWithProgress(
        {WindowCaption,
         QStringLiteral("%1 が使えるようになるのを待っています…").arg(settings.fileName)},
        [&](platform::ProgressSink& progress) {
            opened.emplace(KnowledgeStore::open(settings));
            gaveUp = !progress.report(1, 1);
        });
    return std::move(*opened);
}

} // namespace

platform::Result<KnowledgeStore> retryWhileInUse(platform::Result<KnowledgeStore> attempt,
                                                 const StoreSettings& settings,
                                                 platform::Prompter& prompter) {
    bool gaveUp = false;
    while (!attempt && attempt.error().code == static_cast<int>(OpenFailure::Busy) && !gaveUp) {
        if (prompter.askToRetry(storeInUseAtStartMessage(attempt.error())) !=
            platform::Answer::Retry)
            break;
        attempt = openShowingTheWait(settings, prompter, gaveUp);
    }
    return attempt;
}

} // namespace knowledge
