#include "platform/desktop/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

Error failure(const QString& reason) {
    return Error{1, QStringLiteral("画像をクリップボードに置けませんでした。") + reason};
}

} // namespace

Status QtClipboard::replaceWithImage(const QImage& image) {
    if (image.isNull())
        return failure(QStringLiteral("置く画像がありません。"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return failure(QStringLiteral("クリップボードが使えません。"));

    // setImage() hands the clipboard new data that holds only the picture, so whatever was there
    // before is dropped, not merged.
    clipboard->setImage(image);

    // Qt reports no failure of its own here: on X11 the program may not get hold of the
    // selection, and the clipboard then still offers another program's data. Read back to tell.
    const QMimeData* now = clipboard->mimeData();
    if (now == nullptr || !now->hasImage())
        return failure(QStringLiteral("クリップボードに画像が入りませんでした。"));
    return success();
}

} // namespace platform
