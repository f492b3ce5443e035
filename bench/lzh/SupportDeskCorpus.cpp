/*
 * Fills a folder with made-up office files from a seeded generator, as input for timing archivers.
 * The Writer class draws random values, builds each file's content in memory and saves it below
 * one root, adding up the bytes as it goes. The functions at the end each create one Writer and
 * choose paths, sizes and kinds of content; two of them go on until that running total reaches the
 * size asked for. All draws come from one generator, so adding or moving one changes the content
 * that follows it.
 */
#include "SupportDeskCorpus.h"

#include "platform/text/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <random>

namespace {

const QStringList kSurnames = {"佐藤", "鈴木", "高橋", "田中", "伊藤",   "渡辺", "山本", "中村",
                               "小林", "加藤", "吉田", "山田", "佐々木", "山口", "松本", "井上"};
const QStringList kGivenNames = {"太郎", "花子", "一郎", "美咲", "健太", "由美", "翔", "陽子"};
const QStringList kProducts = {
    "ボールペン 黒", "コピー用紙 A4", "トナー カートリッジ", "ファイル 青",       "ホッチキス針",
    "封筒 長形3号",  "付箋 75mm",     "電卓 12桁",           "ＵＳＢメモリ 32GB", "クリアファイル"};
const QStringList kCities = {"東京都千代田区",     "大阪府大阪市北区",   "愛知県名古屋市中区",
                             "福岡県福岡市博多区", "北海道札幌市中央区", "宮城県仙台市青葉区"};
const QStringList kMessages = {
    "伝票を登録しました",     "在庫を更新しました",         "得意先が見つかりません",
    "印刷を開始しました",     "データベースに接続しました", "処理がタイムアウトしました",
    "締め処理を実行しました", "ファイルを保存しました",     "入力値が不正です"};

class Writer {
public:
    Writer(const QString& root, unsigned seed)
        : root_(root)
        , random_(seed) {}

    // Gives 0 to n - 1, so n must be above zero: a remainder by zero is undefined. Callers shift
    // the range themselves, as 1 + pick(28) for a day from 1 to 28.
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    const QString& pick(const QStringList& list) {
        return list[pick(static_cast<int>(list.size()))];
    }

    void write(const QString& relative, const QByteArray& bytes) {
        const QString path = root_ + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        // Adds the size handed in; the loops that run until written() reaches a total end because
        // this grows.
        written_ += bytes.size();
    }

    // Adds whole rows until the size is reached, then cuts to exactly that many bytes. The last
    // row may therefore end in mid-field, or between the two bytes of a Shift_JIS character.
    QByteArray csv(qint64 size) {
        QByteArray out = platform::encodeShiftJisLossy(
            QStringLiteral("コード,氏名,住所,電話番号,商品,数量,単価,日付\r\n"));
        for (int row = 1; out.size() < size; ++row) {
            // Each arg call fills the lowest-numbered places still open, so the calls must keep
            // the order of the columns. Days stop at 28, which exists in every month.
            const QString line =
                QStringLiteral("%1,%2 %3,%4%5-%6,0%7-%8-%9,%10,%11,%12,2024/%13/%14\r\n")
                    .arg(row, 6, 10, QLatin1Char('0'))
                    .arg(pick(kSurnames), pick(kGivenNames), pick(kCities))
                    .arg(1 + pick(9))
                    .arg(1 + pick(30))
                    .arg(3 + pick(6))
                    .arg(1000 + pick(9000))
                    .arg(1000 + pick(9000))
                    .arg(pick(kProducts))
                    .arg(1 + pick(200))
                    .arg(100 * (1 + pick(50)))
                    .arg(1 + pick(12), 2, 10, QLatin1Char('0'))
                    .arg(1 + pick(28), 2, 10, QLatin1Char('0'));
            out += platform::encodeShiftJisLossy(line);
        }
        out.truncate(size);
        return out;
    }

    QByteArray log(qint64 size) {
        QByteArray out;
        int second = pick(3600);
        for (int n = 0; out.size() < size; ++n) {
            // The clock moves on 0 to 19 seconds a line, so times rise until the day wraps after
            // 28. For second = 90061 the line reads 2024/06/02 01:01:01.
            second += pick(20);
            const QString line =
                QStringLiteral("2024/06/%1 %2:%3:%4 [%5] PID=%6 %7 (伝票No.%8)\r\n")
                    .arg(1 + (second / 86400) % 28, 2, 10, QLatin1Char('0'))
                    .arg((second / 3600) % 24, 2, 10, QLatin1Char('0'))
                    .arg((second / 60) % 60, 2, 10, QLatin1Char('0'))
                    .arg(second % 60, 2, 10, QLatin1Char('0'))
                    .arg(pick(10) == 0 ? QStringLiteral("ERROR") : QStringLiteral("INFO"))
                    .arg(1000 + pick(50))
                    .arg(pick(kMessages))
                    .arg(100000 + pick(900000));
            out += platform::encodeShiftJisLossy(line);
        }
        out.truncate(size);
        return out;
    }

    // The 10 to 49 items alone decide the size, so these files do not scale with the corpus.
    QByteArray settings() {
        QString text = QStringLiteral("[設定]\r\n");
        for (int i = 0, n = 10 + pick(40); i < n; ++i)
            text += QStringLiteral("項目%1=%2\r\n").arg(i).arg(pick(kProducts));
        text += QStringLiteral("[接続]\r\nServer=192.168.1.%1\r\nPort=%2\r\n")
                    .arg(pick(255))
                    .arg(1000 + pick(9000));
        return platform::encodeShiftJisLossy(text);
    }

    // Already compressed data (as in the ZIP and JPEG files users keep): zlib output of text,
    // which no second compressor shrinks.
    QByteArray compressed(qint64 size) {
        QByteArray out;
        // Compresses a newly drawn 256 KiB of log each time, so that the pieces do not repeat one
        // another.
        while (out.size() < size)
            out += qCompress(log(256 * 1024), 9);
        out.truncate(size);
        return out;
    }

    qint64 written() const { return written_; }

private:
    QString root_;
    std::mt19937 random_;
    qint64 written_ = 0;
};

} // namespace

qint64 writeSupportDeskCorpus(const QString& folder, qint64 totalBytes, unsigned seed) {
    Writer w(folder, seed);
    // The sizes below are shares of a 50 MB corpus: 8 + 4 + 40 x 0.3 + 120 x 0.12 + 3 + 12 x 0.6 =
    // 48.6 MB, the rest being settings and the top-up. For 25 MB the scale is 0.5 and the first
    // table gets 4 MB.
    const double scale = static_cast<double>(totalBytes) / (50.0 * 1024 * 1024);
    const auto bytes = [&](double megabytes) {
        return static_cast<qint64>(megabytes * scale * 1024 * 1024);
    };

    // Master data: a few large tables and many small ones.
    w.write(QStringLiteral("FIL/得意先マスタ.csv"), w.csv(bytes(8)));
    w.write(QStringLiteral("FIL/商品マスタ.csv"), w.csv(bytes(4)));
    for (int i = 0; i < 40; ++i)
        w.write(QStringLiteral("FIL/支店%1/売上%2.csv").arg(i % 8).arg(i, 3, 10, QLatin1Char('0')),
                w.csv(bytes(0.3)));
    // Logs by month and day.
    for (int i = 0; i < 120; ++i)
        w.write(QStringLiteral("HIS/2024%1/%2/操作ログ.log")
                    .arg(1 + i / 30, 2, 10, QLatin1Char('0'))
                    .arg(1 + i % 30, 2, 10, QLatin1Char('0')),
                w.log(bytes(0.12)));
    w.write(QStringLiteral("HIS/error.log"), w.log(bytes(3)));
    // Settings.
    for (int i = 0; i < 150; ++i)
        w.write(QStringLiteral("EXE/設定/端末%1.ini").arg(i, 3, 10, QLatin1Char('0')),
                w.settings());
    // Binaries that are compressed already.
    for (int i = 0; i < 12; ++i)
        w.write(QStringLiteral("SAV/バックアップ%1.zip").arg(i), w.compressed(bytes(0.6)));
    // Top up to the size asked for with more sales tables.
    for (int i = 0; w.written() < totalBytes; ++i)
        w.write(QStringLiteral("FIL/過去分/売上%1.csv").arg(i, 3, 10, QLatin1Char('0')),
                w.csv(std::min<qint64>(bytes(0.2), totalBytes - w.written())));
    return w.written();
}

qint64 writeCompressedCorpus(const QString& folder, qint64 totalBytes, unsigned seed) {
    Writer w(folder, seed);
    // Files of 1 MiB, the last one cut to what is left, so the sum is exactly totalBytes.
    for (int i = 0; w.written() < totalBytes; ++i)
        w.write(
            QStringLiteral("SAV/%1/バックアップ%2.zip").arg(i % 4).arg(i, 3, 10, QLatin1Char('0')),
            w.compressed(std::min<qint64>(1024 * 1024, totalBytes - w.written())));
    return w.written();
}

qint64 writeTinyFilesCorpus(const QString& folder, int count, unsigned seed) {
    Writer w(folder, seed);
    for (int i = 0; i < count; ++i) {
        // 40 and 7 share no factor, so 280 files go to 280 different folders before one repeats.
        // As 40 is even, an outer folder with an even number gets only settings files, and an odd
        // one only logs.
        const QString where =
            QStringLiteral("端末%1/%2").arg(i % 40, 2, 10, QLatin1Char('0')).arg(i % 7);
        if (i % 2 == 0)
            w.write(QStringLiteral("%1/設定%2.ini").arg(where).arg(i), w.settings().left(400));
        else
            w.write(QStringLiteral("%1/操作%2.log").arg(where).arg(i), w.log(100 + w.pick(500)));
    }
    return w.written();
}
