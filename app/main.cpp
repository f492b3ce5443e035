#include "knowledge/KnowledgeMessages.h"
#include "knowledge/KnowledgeStore.h"
#include "knowledge/KnowledgeWindow.h"
#include "platform/FileOpener.h"
#include "platform/QtPrompter.h"

#include <QApplication>
#include <QDir>
#include <QFont>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kwib"));

    // The windows were laid out for the Windows P Gothic face; IPA P Gothic stands in for it.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAPゴシック"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSizeF(9.0);
    QApplication::setFont(font);

    platform::QtPrompter prompter;
    platform::DesktopFileOpener opener;
    // The knowledge base lives in the folder the program is started from.
    const auto settings = knowledge::StoreSettings::fromEnvironment(QDir::currentPath());
    auto store = knowledge::KnowledgeStore::open(settings);
    if (!store) {
        prompter.inform(knowledge::openFailureMessage(store.error()));
        return 1;
    }

    knowledge::KnowledgeWindow window(std::move(store).value(), settings, prompter, opener);
    window.showCentred();
    return QApplication::exec();
}
