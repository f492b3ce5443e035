// Another desk on the server's knowledge base: adds COUNT entries through KnowledgeStore and
// prints each new key on its own line. Usage: server_store_child CONNECTION COUNT
#include "knowledge/store/KnowledgeStore.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    knowledge::StoreSettings settings;
    settings.serverConnection = QString::fromUtf8(argv[1]);
    auto store = knowledge::KnowledgeStore::open(settings);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error().message));
        return 3;
    }
    const int count = QByteArray(argv[2]).toInt();
    const QString me = QString::number(QCoreApplication::applicationPid());
    for (int i = 0; i < count; ++i) {
        auto added = store->addEntry(me + QLatin1Char(' ') + QString::number(i), me, std::nullopt);
        if (!added) {
            std::fprintf(stderr, "%s\n", qPrintable(added.error().message));
            return 4;
        }
        std::printf("%lld %d\n", static_cast<long long>(added->連番), i);
    }
    return 0;
}
