// Time to compose a report with 20 MB of attachments (five files of 4 MB, random bytes so that
// nothing compresses or caches specially), to an .eml file and into memory, against copying the
// same 20 MB once as the floor. Also the peak resident size after the file runs: the attachments
// are streamed, so it should stay far below the 27 MB the encoded message takes. Prints Markdown.
#include "bench/common/Median.h"
#include "bench/common/Stopwatch.h"
#include "platform/mail/MimeComposer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int Runs = 15;
constexpr qsizetype FileCount = 5;
// Five such files make the 20,000,000 bytes of attachments. The size must stay a multiple of 4,
// because the random generator fills the buffer in 32-bit words.
constexpr qsizetype FileSize = 4 * 1000 * 1000;

// Times the same action Runs times and returns the median in milliseconds, or -1 as soon as one
// run fails. Files opened inside the action are closed before the clock is read, so flushing their
// buffers is part of the time.
double medianMs(const std::function<bool()>& run) {
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        const bench::Stopwatch clock;
        if (!run())
            return -1;
        times.push_back(clock.elapsed().wall * 1000);
    }
    return bench::median(std::move(times));
}

// On Linux ru_maxrss is in KiB. It is a high-water mark that never falls during the life of the
// process, so the order of the measurements in main decides what it can show.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    platform::MailMessage message;
    message.from = {QStringLiteral("トラブル受付"), QStringLiteral("sender@example.com")};
    message.to = {{QStringLiteral("サポート担当様"), QStringLiteral("support@example.com")}};
    message.subject = QStringLiteral("【トラブル報告】添付資料20MB");
    message.body = QStringLiteral("資料を添付します。\r\n").repeated(20);
    QByteArray bytes(FileSize, '\0');
    for (qsizetype i = 0; i < FileCount; ++i) {
        // Each file has its own seed, 1 to 5, so the files differ from one another but are the
        // same in every run of the program. The count is in 32-bit words: 4,000,000 / 4 =
        // 1,000,000.
        QRandomGenerator(static_cast<quint32>(i + 1))
            .fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        const QString path = folder.filePath(QStringLiteral("添付%1.bin").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        message.attachments.append({path, QStringLiteral("添付資料 %1.bin").arg(i)});
    }
    // Gives back the 4 MB buffer so that it is not held while the composing runs are measured.
    bytes = QByteArray();

    const QString copyPath = folder.filePath(QStringLiteral("copy.bin"));
    // The floor: reads every attachment in pieces of 64 KiB and writes them one after another into
    // a single new file, with no encoding at all.
    const double copyMs = medianMs([&] {
        QFile::remove(copyPath);
        QFile out(copyPath);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        for (const auto& attachment : message.attachments) {
            QFile in(attachment.path);
            if (!in.open(QIODevice::ReadOnly))
                return false;
            while (!in.atEnd())
                out.write(in.read(1 << 16));
        }
        return true;
    });

    const QString emlPath = folder.filePath(QStringLiteral("report.eml"));
    // Taken after the copy runs and just before composing, so any rise seen after the next step
    // comes from composing to the file.
    const long residentBefore = peakResidentKiB();
    const double fileMs =
        medianMs([&] { return platform::composeMailToFile(message, emlPath).ok(); });
    // Must be read before composeMailToBytes runs: that call builds the whole message in memory,
    // and the peak it leaves would hide how little the file runs needed.
    const long residentAfterFile = peakResidentKiB();
    // Here the caller opens the file and the composer only sees a device. Unbuffered turns off
    // QFile's own write buffer, so each write of the composer goes to the system as it is.
    const double plainFileMs = medianMs([&] {
        QFile out(emlPath);
        return out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
               platform::composeMail(message, out).ok();
    });
    const double memoryMs = medianMs([&] { return platform::composeMailToBytes(message).ok(); });

    std::printf("| what (20 MB of attachments, median of %d) | ms |\n|---|---|\n", Runs);
    std::printf("| copy the attachments into one file | %.1f |\n", copyMs);
    // The runs on the open QFile were the last to write this path, with the same message, so the
    // size is read from their file.
    std::printf("| compose to an .eml file (%lld bytes) | %.1f |\n",
                static_cast<long long>(QFile(emlPath).size()), fileMs);
    std::printf("| compose into an open QFile | %.1f |\n", plainFileMs);
    std::printf("| compose into memory | %.1f |\n", memoryMs);
    std::printf("\nPeak resident size: %ld KiB before, %ld KiB after the file runs.\n",
                residentBefore, residentAfterFile);
    // A negative median means that a run failed, and the exit code reports it for composing to a
    // file and into memory.
    return fileMs < 0 || memoryMs < 0 ? 1 : 0;
}
