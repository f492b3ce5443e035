/*
 * Asks the desktop portal over D-Bus for a screenshot and turns its asynchronous answer into an
 * ordinary return value. The capture subscribes to the request's Response signal, sends the call,
 * and runs a local event loop until an answer, a call error or the timeout ends the wait. Only
 * then are the outcomes checked, in a fixed order, and the picture read from the file that the
 * answer names. The request path, the answer and the error text are locals that the callbacks
 * change by reference while the loop runs.
 */
#include "platform/desktop/PortalScreenCapture.h"

#include "platform/desktop/PortalRequestAnswer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace platform {

namespace {

// The portal's names: https://flatpak.github.io/xdg-desktop-portal/docs/ (Screenshot, Request).
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Response codes of org.freedesktop.portal.Request.Response.
constexpr uint kResponseSuccess = 0;
constexpr uint kResponseCancelled = 1;

Error failure(PortalCaptureFailure kind, const QString& reason) {
    return Error{static_cast<int>(kind),
                 QStringLiteral("画面のコピーを取れませんでした。") + reason};
}

// The path the portal gives the request for `token`, known before the call so that the answer
// cannot arrive before the program listens for it.
QString requestPathFor(const QDBusConnection& bus, const QString& token) {
    // The connection's unique name becomes one path element: ":1.42" loses its colon and turns
    // into "1_42", so the token "kwib0000002a" gives
    // "/org/freedesktop/portal/desktop/request/1_42/kwib0000002a".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token);
}

// Compares canonical paths, so symbolic links and ".." cannot make a file seem to be in a folder
// it is not in. A canonical path is empty for something that does not exist, so the file must
// still be there when this is called, and a missing folder matches nothing.
bool liesUnder(const QString& file, const QStringList& folders) {
    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    for (const QString& folder : folders) {
        const QString root = QDir(folder).canonicalPath();
        // The added slash makes the match end at a folder boundary: "/tmp" covers "/tmp/a.png" but
        // not "/tmpfiles/a.png".
        if (!root.isEmpty() && canonical.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

PortalScreenCapture::PortalScreenCapture(PortalCaptureSettings settings)
    : settings_(std::move(settings)) {}

Result<QImage> PortalScreenCapture::captureWholeScreen() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return failure(PortalCaptureFailure::NoSessionBus,
                       QStringLiteral("デスクトップのセッションバスに接続できません。"));

    // Eight hexadecimal digits padded with zeros, so 42 gives "kwib0000002a". The token becomes
    // part of an object path, which allows only letters, digits and underscores in its elements.
    const QString token = QStringLiteral("kwib%1").arg(QRandomGenerator::global()->generate(), 8,
                                                       16, QLatin1Char('0'));
    QString requestPath = requestPathFor(bus, token);
    PortalRequestAnswer answer;
    // SLOT() names the slot as text that is looked up at run time, so a change to the signature of
    // PortalRequestAnswer::take must be repeated here and in the disconnect calls; the compiler
    // does not notice a mismatch.
    const auto listen = [&](const QString& path) {
        return bus.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"),
                           &answer, SLOT(take(uint, QVariantMap)));
    };
    listen(requestPath);

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kScreenshotInterface, QStringLiteral("Screenshot"));
    // No parent window handle: the asking window is off the screen for the copy. Not
    // interactive: the whole screen, without asking the user to pick an area.
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("interactive"), false}};
    // The reply to this call carries only the request's object path; the picture's address comes
    // later with the Response signal.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));

    QEventLoop loop;
    QString callError;
    // A successful reply leaves the loop running, because the user may still be looking at the
    // permission dialog. Only an error ends the wait here.
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
        const QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            callError = reply.error().message();
            loop.quit();
            return;
        }
        // A portal older than handle_token names its own path.
        const QString given = reply.value().path();
        // If the answer has already come in, there is nothing left to listen for and the
        // subscription stays as it is.
        if (given != requestPath && !answer.answered) {
            bus.disconnect(kPortalService, requestPath, kRequestInterface,
                           QStringLiteral("Response"), &answer, SLOT(take(uint, QVariantMap)));
            // The later disconnect and the Close call use this variable, so it has to follow the
            // path that is listened on.
            requestPath = given;
            listen(requestPath);
        }
    });
    QObject::connect(&answer, &PortalRequestAnswer::taken, &loop, &QEventLoop::quit);
    QTimer::singleShot(settings_.answerTimeoutMs, &loop, &QEventLoop::quit);
    // A quit() that comes before exec() has no effect, so an answer taken by now must skip the
    // loop, or the wait would last until the timer fires.
    if (!answer.answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    bus.disconnect(kPortalService, requestPath, kRequestInterface, QStringLiteral("Response"),
                   &answer, SLOT(take(uint, QVariantMap)));

    // Checked before the missing answer: a failed call leaves `answered` false too and would
    // otherwise be reported as NoAnswer.
    if (!callError.isEmpty())
        return failure(
            PortalCaptureFailure::NoPortal,
            QStringLiteral("デスクトップのポータルが応答しません（%1）。").arg(callError));
    if (!answer.answered) {
        // Takes the desktop's dialog away rather than leaving it to a request nobody waits for.
        bus.call(QDBusMessage::createMethodCall(kPortalService, requestPath, kRequestInterface,
                                                QStringLiteral("Close")),
                 QDBus::NoBlock);
        return failure(PortalCaptureFailure::NoAnswer,
                       QStringLiteral("デスクトップのポータルから答えがありません。"));
    }
    if (answer.response == kResponseCancelled)
        return failure(PortalCaptureFailure::Refused,
                       QStringLiteral("デスクトップで画面のコピーが許可されませんでした。"));
    if (answer.response != kResponseSuccess)
        return failure(PortalCaptureFailure::PortalFailed,
                       QStringLiteral("デスクトップのポータルが画面のコピーに失敗しました。"));

    // An answer without "uri" yields an empty URL, which is not a local file and so ends in the
    // failure below.
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        return failure(PortalCaptureFailure::UnreadablePicture,
                       QStringLiteral("ポータルの答えに画像のファイルがありません（%1）。")
                           .arg(uri.toDisplayString()));
    const QString file = uri.toLocalFile();
    // The constructor decodes the whole file into memory, so the file can be deleted afterwards.
    // The deletion comes before the null check so that a temporary file that could not be decoded
    // is removed as well.
    const QImage picture(file);
    if (liesUnder(file, settings_.temporaryFolders))
        QFile::remove(file);
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return failure(PortalCaptureFailure::UnreadablePicture,
                       QStringLiteral("ポータルの画像 %1 を読めませんでした。")
                           .arg(QDir::toNativeSeparators(file)));
    return picture;
}

} // namespace platform
