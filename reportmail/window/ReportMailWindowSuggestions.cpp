// The report window's band of suggested answers: where it lies, what feeds it, and what the
// window does when an answer solved the report or the report is sent after answers were read.
#include "platform/desktop/Twips.h"
#include "reportmail/suggest/SuggestionLog.h"
#include "reportmail/window/ReportMailWindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace reportmail {

void ReportMailWindow::buildSuggestionBand() {
    if (!services_.suggestions.answers)
        return;
    // Below every control of the layout; the window grows by the band and nothing else moves.
    const int top = height();
    band_ = new SuggestionBand(
        services_.suggestions,
        [this] { return 件名_->text() + QLatin1Char('\n') + 本文_->toPlainText(); }, this);
    band_->setGeometry(0, top, width(), platform::twipsToPixels(SuggestionBand::HeightTwips));
    setFixedSize(width(), top + band_->height());
    // Connected after loading, so the settings file's subject and body ask for nothing.
    connect(件名_, &QLineEdit::textChanged, band_, &SuggestionBand::reportChanged);
    connect(本文_, &QPlainTextEdit::textChanged, band_, &SuggestionBand::reportChanged);
    connect(band_, &SuggestionBand::solved, this, &ReportMailWindow::solvedBySuggestion);
}

void ReportMailWindow::solvedBySuggestion(qint64 key) {
    const SuggestionLog log(facts_.StartDirectory, services_.suggestions.clock);
    const auto logged = log.solved(key, 件名_->text());
    // Nothing is asked; only a record the desk would miss is told of before the window goes.
    if (!logged)
        services_.prompter.inform({QStringLiteral("回答候補の記録を書き込めませんでした。"),
                                   QStringLiteral("Kwib"), platform::MessageIcon::Exclamation,
                                   logged.error().message});
    close();
}

void ReportMailWindow::logSendAfterSuggestions() {
    if (!band_ || band_->opened().empty())
        return;
    // The send goes on as ever; its own log and messages say how it went.
    (void)SuggestionLog(facts_.StartDirectory, services_.suggestions.clock)
        .sentAfter(band_->opened(), 件名_->text());
}

} // namespace reportmail
