#include "knowledge/store/StoreStart.h"

#include "knowledge/KnowledgeMessages.h"

namespace knowledge {

platform::Result<KnowledgeStore> retryWhileInUse(platform::Result<KnowledgeStore> attempt,
                                                 const StoreSettings& settings,
                                                 platform::Prompter& prompter) {
    while (!attempt && attempt.error().code == static_cast<int>(OpenFailure::Busy)) {
        if (prompter.askToRetry(storeInUseAtStartMessage(attempt.error())) !=
            platform::Answer::Retry)
            break;
        attempt = KnowledgeStore::open(settings);
    }
    return attempt;
}

} // namespace knowledge
