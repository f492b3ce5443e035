#include "platform/system/UrlOpener.h"

#include "platform/system/ProcessSpawn.h"

#include <QUrl>

namespace platform {

void DesktopUrlOpener::openUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() ||
        (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")))
        return;
    // Through the same start as every helper program, so the browser never gets our secrets.
    startDetachedProgram(QStringLiteral("xdg-open"), {parsed.toString(QUrl::FullyEncoded)});
}

} // namespace platform
