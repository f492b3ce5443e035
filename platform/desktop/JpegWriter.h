#pragma once

#include "platform/system/Result.h"

#include <QImage>
#include <QString>

class QIODevice;

namespace platform {

// The quality of the JPEG files the program writes (the 0-100 scale of the IJG library).
inline constexpr int kJpegQuality = 70;

// Why a write failed, in Error::code.
enum class JpegWriteFailure {
    NoImage = 1,   // a null image was handed in
    FolderMissing, // the folder that should hold the file does not exist
    OpenFailed,    // the file could not be created there (permissions, a read-only disk)
    EncodeFailed,  // the JPEG encoder is missing or refused the picture
    WriteFailed,   // the bytes did not all reach the file or device
    DiskFull,      // the disk ran out of room
};

// Encodes `image` as a baseline JPEG of `quality` and writes all of it to `device`, which must be
// open for writing. A write that stops short is a failure. `nameForMessages` is what the error
// text calls the target (a file's path, as the user knows it).
Status writeJpeg(QIODevice& device, const QImage& image, const QString& nameForMessages,
                 int quality = kJpegQuality);

// Writes `image` as a JPEG file at `path`, replacing a file of that name. The picture goes to a
// temporary file in the same folder first and takes the name only when every byte is on disk, so a
// failed write leaves no broken file behind and an earlier file of that name stays as it was.
// `path` may hold ".." parts; the file system resolves them.
Status writeJpegFile(const QString& path, const QImage& image, int quality = kJpegQuality);

} // namespace platform
