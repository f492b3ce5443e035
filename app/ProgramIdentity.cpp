#include "app/ProgramIdentity.h"

#include "platform/system/ProgramTitle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <iterator>
#include <map>

namespace app {

namespace {

// The icon's pictures, one file per size, each read when a picture of about its size is first
// asked for. Reading all of them (and loading the image readers) when the icon is made would
// delay the first window by milliseconds on a platform that may never show it.
class IconFilesEngine final : public QIconEngine {
public:
    explicit IconFilesEngine(std::map<int, QString> files)
        : files_(std::move(files)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        if (files_.empty() || size.isEmpty())
            return {};
        // The smallest picture at least as large as asked for, else the largest there is.
        auto file = files_.lower_bound(std::max(size.width(), size.height()));
        if (file == files_.end())
            file = std::prev(file);
        QPixmap& read = read_[file->first];
        if (read.isNull())
            read.load(file->second);
        if (read.isNull() || read.size() == size)
            return read;
        return read.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const auto& [side, file] : files_)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine* clone() const override { return new IconFilesEngine(files_); }

private:
    std::map<int, QString> files_; // by the side of the square picture
    std::map<int, QPixmap> read_;
};

QIcon programIcon(const QString& dataFolder) {
    QIcon icon = QIcon::fromTheme(QLatin1String(kDesktopName));
    if (!icon.isNull())
        return icon;
    // hicolor/16x16/apps/kwib.png and its siblings: the folder's name gives the size.
    const QDir hicolor(QDir(dataFolder).filePath(QStringLiteral("icons/hicolor")));
    const QString file = QStringLiteral("apps/%1.png").arg(QLatin1String(kDesktopName));
    std::map<int, QString> files;
    for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png = hicolor.filePath(size + QLatin1Char('/') + file);
        bool square = false;
        const int side = size.section(QLatin1Char('x'), 0, 0).toInt(&square);
        if (square && size == QStringLiteral("%1x%1").arg(side) && QFileInfo::exists(png))
            files.emplace(side, png);
    }
    if (files.empty())
        return {};
    return QIcon(new IconFilesEngine(std::move(files)));
}

} // namespace

void nameProgramToDesktop() {
    QApplication::setApplicationName(platform::programTitle());
    QApplication::setApplicationVersion(QStringLiteral(KWIB_VERSION));
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopName));
}

void giveProgramIcon(const QString& dataFolder) {
    static bool given = false; // the windows' thread only
    if (given)
        return;
    given = true;
    QApplication::setWindowIcon(programIcon(dataFolder));
}

} // namespace app
