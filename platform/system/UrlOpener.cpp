#include "platform/system/UrlOpener.h"

#include <QProcess>
#include <QUrl>

namespace platform {

void DesktopUrlOpener::openUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() ||
        (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")))
        return;
    QProcess::startDetached(QStringLiteral("xdg-open"), {parsed.toString(QUrl::FullyEncoded)});
}

} // namespace platform
