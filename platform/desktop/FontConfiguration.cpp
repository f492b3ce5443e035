#include "platform/desktop/FontConfiguration.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <fontconfig/fontconfig.h>

namespace platform {

std::future<void> readFontConfigurationInBackground() {
    // fontconfig keeps one configuration per process, made by whichever caller comes first and
    // safe to make from any thread; Qt's font database then finds it ready.
    return std::async(std::launch::async, [] { FcInit(); });
}

void setProgramFont() {
    // The windows were laid out for the Windows P Gothic face; IPA P Gothic stands in for it.
    // Only the faces that are installed are named: a missing one would be sought, in vain, for
    // every font the widgets resolve.
    QStringList families;
    for (const QString& family :
         {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
          QStringLiteral("IPA Pゴシック"), QStringLiteral("Noto Sans CJK JP")})
        if (QFontDatabase::hasFamily(family))
            families.append(family);
    QFont font = QApplication::font();
    if (!families.isEmpty())
        font.setFamilies(families);
    font.setPointSizeF(9.0);
    QApplication::setFont(font);
}

} // namespace platform
