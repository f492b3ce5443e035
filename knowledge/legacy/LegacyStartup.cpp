/*
 * Asks whether to convert an old knowledge base, runs the conversion under a progress dialog and
 * turns its result into one closing message and an outcome for the caller. Any answer but Yes ends
 * it before anything is converted.
 */
#include "knowledge/legacy/LegacyStartup.h"

#include "knowledge/KnowledgeMessages.h"
#include "knowledge/legacy/LegacyConversion.h"

#include <QDir>

namespace knowledge {

LegacyStartOutcome offerLegacyConversion(const StoreSettings& settings,
                                         platform::Prompter& prompter) {
    const platform::Message question{
        legacytext::ConvertQuestion, WindowCaption, platform::MessageIcon::Question, {}};
    if (prompter.ask(question, platform::Answer::Yes) != platform::Answer::Yes)
        return LegacyStartOutcome::Declined;

    // The result starts out as a cancellation, so a run that ends without assigning it is reported
    // as cancelled. It is captured by reference and read straight after runWithProgress, which
    // must therefore not return before the work has ended.
    platform::Result<ConversionDone> result =
        platform::Error{static_cast<int>(ConversionFailure::Cancelled), {}};
    prompter.runWithProgress(
        {WindowCaption, legacytext::Converting}, [&](platform::ProgressSink& sink) {
            result = convertLegacyStore(settings, [&](std::int64_t copied, std::int64_t total) {
                return sink.report(copied, total);
            });
        });

    if (result) {
        prompter.inform({legacytext::Converted.arg(result->copied)
                             .arg(QDir::toNativeSeparators(result->backupPath)),
                         WindowCaption,
                         platform::MessageIcon::Information,
                         {}});
        return LegacyStartOutcome::Converted;
    }
    if (result.error().code == static_cast<int>(ConversionFailure::Cancelled))
        prompter.inform(warning(legacytext::Cancelled));
    else
        prompter.inform({legacytext::Failed, WindowCaption, platform::MessageIcon::Stop,
                         result.error().message});
    return LegacyStartOutcome::Failed;
}

} // namespace knowledge
