// Sending a trouble report with 20 MB of attachments over loopback: the whole WebMail send
// (the message composed while it is sent, through the pipe between the composer's thread and
// the SMTP transfer, and the log lines) against the curl command-line tool uploading the same,
// already composed message from a file. Both go to one fast sink on 127.0.0.1 that reads the
// message in large blocks and keeps nothing, so the clients are what is measured. Also timed
// apart: composition alone into an .eml file (what a failed send costs on top), our transfer
// of that file alone, and a plain one-pass base64 of the attachments as a yardstick for the
// encoding. Prints Markdown; the goal is the whole send within 1.2 times curl's upload.
#include "FastSmtpSink.h"
#include "bench/common/Median.h"
#include "bench/common/Stopwatch.h"
#include "platform/mail/MimeComposer.h"
#include "platform/transport/SmtpClient.h"
#include "reportmail/send/SendViaWebMail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Runs = 15;
constexpr qsizetype FileCount = 5;
constexpr qsizetype FileSize = 4 * 1000 * 1000;

struct Timing {
    double medianMs = -1;
    double minMs = -1;
};

Timing time(const std::function<bool()>& run) {
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        const bench::Stopwatch clock;
        if (!run())
            return {};
        times.push_back(clock.elapsed().wall * 1000);
    }
    return {bench::median(times), *std::min_element(times.begin(), times.end())};
}

bool writeRandomFile(const QString& path, quint32 seed) {
    QByteArray bytes(FileSize, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a one-pass encoder costs: the attachments read from their files and base64 encoded
// straight into 76-character lines ending in CR LF (RFC 2045 section 6.8), into memory. Only a
// yardstick for how much of our composition time the encoding itself needs.
bool encodeOnePass(const QList<platform::MailAttachment>& attachments, QByteArray& out) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    qsizetype total = 0;
    for (const auto& attachment : attachments)
        total += (QFileInfo(attachment.path).size() + 56) / 57 * 78;
    out.resize(total); // written once, so the pages are touched only by the encoding
    char* to = out.data();
    QByteArray bytes;
    for (const auto& attachment : attachments) {
        QFile file(attachment.path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        bytes = file.readAll();
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
        const qsizetype size = bytes.size();
        for (qsizetype line = 0; line < size; line += 57) {
            const qsizetype end = std::min(size, line + 57);
            qsizetype i = line;
            for (; i + 3 <= end; i += 3) {
                const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
                *to++ = alphabet[v >> 18];
                *to++ = alphabet[(v >> 12) & 63];
                *to++ = alphabet[(v >> 6) & 63];
                *to++ = alphabet[v & 63];
            }
            if (i < end) {
                const bool two = i + 1 < end;
                const unsigned v = unsigned(in[i]) << 16 | (two ? unsigned(in[i + 1]) << 8 : 0u);
                *to++ = alphabet[v >> 18];
                *to++ = alphabet[(v >> 12) & 63];
                *to++ = two ? alphabet[(v >> 6) & 63] : '=';
                *to++ = '=';
            }
            *to++ = '\r';
            *to++ = '\n';
        }
    }
    out.resize(to - out.data());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    const QDir dir(root.path());
    for (const char* name : {"EXE", "TMP", "REP"})
        dir.mkpath(QString::fromLatin1(name));
    const QString exe = dir.filePath(QStringLiteral("EXE"));

    sendbench::FastSmtpSink sink;
    const QString sender = QStringLiteral("sender@example.jp");

    reportmail::ReportToSend report;
    // An account without a password: no AUTH, as the plain loopback sink offers none.
    report.MailSoft = QStringLiteral("WebMail SMTPServer=127.0.0.1:%1 MailFrom=%2 :")
                          .arg(sink.port())
                          .arg(sender);
    report.RecipDisplayName = QStringLiteral("サポート担当様");
    report.宛先 = QStringLiteral("support@example.jp");
    report.件名 = QStringLiteral("【トラブル報告】添付資料20MB");
    report.本文 = QStringLiteral("資料を添付します。\r\n").repeated(20);
    report.caption = QStringLiteral("トラブル対応Mail送信(BENCH)");
    report.StartDirectory = exe;
    platform::MailMessage message;
    message.from = {QString(), sender};
    message.to = {{report.RecipDisplayName, report.宛先}};
    message.subject = report.件名;
    message.body = report.本文;
    for (qsizetype i = 0; i < FileCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("REP/添付資料%1.bin").arg(i));
        if (!writeRandomFile(path, static_cast<quint32>(i + 1))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        report.attachments.push_back({path.toUpper(), path});
        message.attachments.append({path, QFileInfo(path).fileName()});
    }

    const reportmail::SendLog log(exe);
    reportmail::SendEnvironment environment;
    const Timing whole = time([&] {
        reportmail::SendSession session(log, exe, environment, {});
        reportmail::SendViaWebMail(report, session);
        const auto notices = session.takeNotices();
        if (notices.size() != 1 || notices[0].text != QStringLiteral("メールを送信しました。")) {
            std::fprintf(stderr, "send failed: %s\n",
                         notices.empty() ? "" : qPrintable(notices[0].text));
            return false;
        }
        return true;
    });
    const std::uint64_t ourBytes = sink.lastMessageBytes();

    const QString prepared = dir.filePath(QStringLiteral("prepared.eml"));
    const Timing composeOnly =
        time([&] { return platform::composeMailToFile(message, prepared).ok(); });
    const auto envelope = platform::composeMailToFile(message, prepared);
    if (!envelope)
        return 1;

    platform::SmtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = sink.port();
    const Timing transferOnly = time([&] {
        return platform::sendSmtp(settings, envelope.value(),
                                  platform::MailMessageSource::fromFile(prepared))
            .ok();
    });

    const QStringList curlArguments = {
        QStringLiteral("--silent"),      QStringLiteral("--show-error"),
        QStringLiteral("--url"),         QStringLiteral("smtp://127.0.0.1:%1").arg(sink.port()),
        QStringLiteral("--mail-from"),   sender,
        QStringLiteral("--mail-rcpt"),   report.宛先,
        QStringLiteral("--upload-file"), prepared};
    const std::uint64_t preparedBytes = sink.lastMessageBytes();
    const Timing curl = time([&] {
        QProcess process;
        process.start(QStringLiteral("curl"), curlArguments);
        if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s %s\n", qPrintable(process.errorString()),
                         process.readAllStandardError().constData());
            return false;
        }
        return true;
    });
    QByteArray encoded;
    const Timing onePass = time([&] { return encodeOnePass(message.attachments, encoded); });
    QByteArray expected;
    for (const auto& attachment : message.attachments) {
        QFile file(attachment.path);
        if (file.open(QIODevice::ReadOnly))
            expected += file.readAll().toBase64();
    }
    if (encoded.replace("\r\n", "") != expected) {
        std::fprintf(stderr, "the one-pass yardstick encodes wrongly\n");
        return 1;
    }
    if (whole.medianMs < 0 || composeOnly.medianMs < 0 || transferOnly.medianMs < 0 ||
        curl.medianMs < 0 || onePass.medianMs < 0)
        return 1;

    std::printf("| what (20 MB of attachments, %llu bytes on the wire from our send, %llu from "
                "the prepared file; %d runs) | median ms | fastest ms |\n|---|---|---|\n",
                static_cast<unsigned long long>(ourBytes),
                static_cast<unsigned long long>(preparedBytes), Runs);
    std::printf("| curl tool uploading the prepared message | %.1f | %.1f |\n", curl.medianMs,
                curl.minMs);
    std::printf("| our whole send (composition streamed into the transfer, log) | %.1f | %.1f |\n",
                whole.medianMs, whole.minMs);
    std::printf("| our composition to the .eml file alone | %.1f | %.1f |\n", composeOnly.medianMs,
                composeOnly.minMs);
    std::printf("| our transfer of the prepared .eml file alone | %.1f | %.1f |\n",
                transferOnly.medianMs, transferOnly.minMs);
    std::printf("| one-pass base64 of the attachments into memory (yardstick) | %.1f | %.1f |\n",
                onePass.medianMs, onePass.minMs);
    const double ratio = whole.medianMs / curl.medianMs;
    std::printf("\nWhole send / curl: %.2f (goal: at most 1.20) — %s.\n", ratio,
                ratio <= 1.2 ? "met" : "missed");
    std::printf("Transfer alone / curl: %.2f.\n", transferOnly.medianMs / curl.medianMs);
    return 0;
}
