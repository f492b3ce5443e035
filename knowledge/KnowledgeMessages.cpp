#include "knowledge/KnowledgeMessages.h"

#include "platform/store/StoreError.h"

namespace knowledge {

platform::Message statementFailureMessage(const QString& whatFailed, const platform::Error& error) {
    // Busy is only a warning to try again: neither `whatFailed` nor the engine's text is shown.
    if (platform::storeErrorKind(error) == platform::StoreErrorKind::Busy)
        return warning(text::StoreBusy);
    // The boxes keep what the user typed; the server's reason is in the details.
    if (platform::storeErrorKind(error) == platform::StoreErrorKind::Unreachable)
        return {text::StoreUnreachable, WindowCaption, platform::MessageIcon::Stop,
                whatFailed + QLatin1Char('\n') + error.message};
    // The remaining kinds lead with `whatFailed`, for example AddFailed, and give the engine's
    // text as the reason.
    return {whatFailed, WindowCaption, platform::MessageIcon::Stop, error.message};
}

} // namespace knowledge
