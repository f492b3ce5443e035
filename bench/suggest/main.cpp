#include "Evaluation.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("--evaluate")) {
        args.removeFirst();
        const bool tuning = args.removeAll(QStringLiteral("--tuning")) > 0;
        return suggestbench::printEvaluation(QStringLiteral(KWIB_EVALUATION_SET), tuning, args);
    }
    return 1;
}
