#include "platform/desktop/JpegWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace platform {

namespace {

Error failure(JpegWriteFailure kind, const QString& name, const QString& reason) {
    return Error{static_cast<int>(kind),
                 QStringLiteral("画像ファイル「%1」を書き込めませんでした。%2").arg(name, reason)};
}

QString withDetail(const QString& reason, const QString& detail) {
    if (detail.isEmpty())
        return reason;
    return reason + QStringLiteral("（%1）").arg(detail);
}

Error deviceFailure(const QIODevice& device, const QString& name) {
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    if (file != nullptr && file->error() == QFileDevice::ResourceError)
        return failure(JpegWriteFailure::DiskFull, name,
                       QStringLiteral("ディスクの空き容量が足りません。"));
    return failure(
        JpegWriteFailure::WriteFailed, name,
        withDetail(QStringLiteral("書き込みの途中でエラーが起きました。"), device.errorString()));
}

} // namespace

Status writeJpeg(QIODevice& device, const QImage& image, const QString& nameForMessages,
                 int quality) {
    if (image.isNull())
        return failure(JpegWriteFailure::NoImage, nameForMessages,
                       QStringLiteral("書き込む画像がありません。"));

    // Encode into memory first: Qt's JPEG plugin ignores a device write that stops short, so
    // only writing the finished bytes ourselves lets every short write be seen.
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        if (!writer.write(image)) {
            const QString reason =
                writer.error() == QImageWriter::UnsupportedFormatError
                    ? QStringLiteral("JPEG を書き出す部品（Qt の画像プラグイン）が見つかりません。")
                    : withDetail(QStringLiteral("画像を JPEG に変換できませんでした。"),
                                 writer.errorString());
            return failure(JpegWriteFailure::EncodeFailed, nameForMessages, reason);
        }
    }

    qint64 written = 0;
    while (written < encoded.size()) {
        const qint64 n = device.write(encoded.constData() + written, encoded.size() - written);
        if (n <= 0)
            return deviceFailure(device, nameForMessages);
        written += n;
    }
    return success();
}

Status writeJpegFile(const QString& path, const QImage& image, int quality) {
    const QString name = QDir::toNativeSeparators(path);
    if (image.isNull())
        return failure(JpegWriteFailure::NoImage, name,
                       QStringLiteral("書き込む画像がありません。"));

    QSaveFile file(path);
    // Never fall back to writing the target in place: that is what would leave a broken file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        const QString folder = QFileInfo(path).path();
        if (!QFileInfo(folder).isDir())
            return failure(JpegWriteFailure::FolderMissing, name,
                           QStringLiteral("フォルダ「%1」がありません。")
                               .arg(QDir::toNativeSeparators(folder)));
        return failure(
            JpegWriteFailure::OpenFailed, name,
            withDetail(QStringLiteral("ファイルを作れませんでした。"), file.errorString()));
    }

    if (Status written = writeJpeg(file, image, name, quality); !written)
        return written; // the QSaveFile destructor throws the temporary file away

    // The file buffers its writes, so a full disk often shows only here, when the rest is flushed.
    if (!file.commit())
        return deviceFailure(file, name);
    return success();
}

} // namespace platform
