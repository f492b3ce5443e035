// One desk program whose sends fail: saves COUNT unsent messages with the subjects TAG-0,
// TAG-1, ... in the TMP folder beside EXE_FOLDER and prints the path each was saved at. It
// starts saving once the file GO exists, so that many of them save at the same moment.
// Usage: unsent_child EXE_FOLDER TAG COUNT GO
#include "reportmail/send/SendLog.h"
#include "reportmail/send/UnsentMessage.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const QString exe = QString::fromLocal8Bit(argv[1]);
    const QString tag = QString::fromLocal8Bit(argv[2]);
    const int count = QByteArray(argv[3]).toInt();
    const QString go = QString::fromLocal8Bit(argv[4]);
    while (!QFile::exists(go))
        QThread::usleep(200);

    reportmail::SendLog log(exe);
    for (int i = 0; i < count; ++i) {
        platform::MailMessage message;
        message.from.address = QStringLiteral("desk@example.jp");
        message.to = {{QString(), QStringLiteral("support@example.jp")}};
        message.subject = tag + QLatin1Char('-') + QString::number(i);
        message.body = QStringLiteral("報告 ") + message.subject;
        auto unsent = reportmail::UnsentMessage::compose(message);
        if (!unsent)
            return 3;
        reportmail::SendSession session(log, exe, {}, {});
        unsent->failed(session, QStringLiteral("メール送信エラー"));
        const auto notices = session.takeNotices();
        if (notices.empty())
            return 4;
        // The user is told the path on a line of its own.
        std::printf("%s\n", notices.front().path.toLocal8Bit().constData());
    }
    return 0;
}
