/*
 * Holds one message through a send and leaves it as a file when it does not go out. A message from
 * compose() lives in prepared_, one from keptAt() is only a path, and source() and keep() choose
 * by whether prepared_ is set. failed() and stopped() both save through keep() before they report
 * to the session.
 */
#include "reportmail/send/UnsentMessage.h"

#include "reportmail/StartFacts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace reportmail {

// Only builds the path, with the time to the millisecond. The folder is made in keep().
QString UnsentMessage::newPath(const SendSession& session) {
    const QString name =
        QStringLiteral("未送信メール_%1.eml")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")));
    return QDir(session.tmpFolder()).filePath(name);
}

UnsentMessage UnsentMessage::keptAt(QString path) {
    UnsentMessage unsent;
    unsent.path_ = std::move(path);
    return unsent;
}

platform::Result<UnsentMessage> UnsentMessage::compose(const platform::MailMessage& message) {
    auto prepared = platform::prepareMail(message);
    if (!prepared)
        return prepared.error();
    UnsentMessage unsent;
    unsent.prepared_ = std::move(prepared.value());
    return unsent;
}

const platform::MailEnvelope& UnsentMessage::envelope() const {
    // A message known only by its path has no envelope to give. The empty one is static so that
    // the returned reference stays valid.
    static const platform::MailEnvelope none;
    return prepared_ ? prepared_->envelope() : none;
}

platform::MailMessageSource UnsentMessage::source() const {
    if (!prepared_)
        return platform::MailMessageSource::fromFile(path_);
    // The lambda owns a copy of the prepared mail, so the source does not depend on this object's
    // lifetime.
    return platform::MailMessageSource::fromProducer(
        [prepared = *prepared_](QIODevice& sink) { return prepared.writeTo(sink); });
}

UnsentMessage::Kept UnsentMessage::keep(const SendSession& session) {
    if (prepared_) {
        const auto tmp = madeTmpFolder(session.startDirectory());
        // A folder that cannot be made is turned into a failed save, so both errors take the one
        // branch below.
        const auto saved = tmp ? prepared_->writeToNewFile(newPath(session))
                               : platform::Result<QString>(tmp.error());
        if (!saved) {
            const QString notSaved = unsentNotSavedLine(saved.error().message);
            return {notSaved, notSaved, {}};
        }
        // The path the save returns is the one to show, as it can differ from the name asked for.
        path_ = saved.value();
    }
    return {unsentSavedLine(path_), QStringLiteral("未送信のメールを次のファイルに保存しました。"),
            QDir::toNativeSeparators(path_)};
}

void UnsentMessage::failed(SendSession& session, const QString& errorText,
                           const QString& sentence) {
    // Saved first, because the text told to the user includes the resulting path.
    const Kept kept = keep(session);
    session.fail(errorText, kept.informativeText, sentence, kept.path);
    session.log(kept.logLine);
}

void UnsentMessage::stopped(SendSession& session, const QString& caption) {
    const Kept kept = keep(session);
    session.stop(caption, kept.informativeText, kept.path);
    session.log(kept.logLine);
}

} // namespace reportmail
