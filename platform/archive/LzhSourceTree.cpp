/*
 * Flattens a folder tree into one list of entries for packing, with each name already encoded for
 * the archive. lzhListSourceFiles checks the root and hands it to a Walker, whose walk() calls
 * itself for each sub-folder and appends to one shared list. The first failure travels back up
 * through the recursion and ends the listing, so the caller gets either the whole list or an
 * error. take() moves the list out and is meant to be called once, after walk() has succeeded.
 */
#include "platform/archive/LzhSourceTree.h"

#include "platform/archive/LzhArchiver.h"
#include "platform/archive/LzhFolderReader.h"
#include "platform/text/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace platform {

namespace {

Error failure(LzhPackFailure kind, const QString& message) {
    return Error{static_cast<int>(kind), message};
}

class Walker {
public:
    // walk() compares this path as plain text with paths built from an absolute root, so it has to
    // be absolute too. Symbolic links are not resolved. An empty `skip` matches nothing, because
    // the paths compared contain a slash.
    Walker(const QString& skip)
        : skip_(skip.isEmpty() ? QString() : QFileInfo(skip).absoluteFilePath()) {}

    // `relative` and `folders` describe the same place, as text for messages and as encoded names,
    // and grow together: for a/b they are "a/b" and {a, b}. Both are empty at the root.
    Status walk(const QString& folder, const QString& relative,
                const std::vector<QByteArray>& folders) {
        auto listed = lzhReadFolder(folder);
        if (!listed)
            return failure(LzhPackFailure::SourceUnreadable,
                           QStringLiteral("フォルダ「%1」を読み込めません。").arg(shown(relative)));
        std::vector<LzhFolderEntry> entries = std::move(listed.value());
        // Plain code-unit order, so the member order does not depend on the locale.
        std::sort(entries.begin(), entries.end(),
                  [](const LzhFolderEntry& a, const LzhFolderEntry& b) { return a.name < b.name; });
        // These point into `entries`, which must not be changed or re-sorted until the second loop
        // is done.
        std::vector<const LzhFolderEntry*> subfolders;
        for (const LzhFolderEntry& entry : entries) {
            const QString path = within(relative, entry.name);
            const QString full = folder + QLatin1Char('/') + entry.name;
            // Tested before the kind, so a skipped path cannot fail the listing, and a skipped
            // folder goes with all it holds.
            if (full == skip_)
                continue;
            switch (entry.kind) {
            case LzhFolderEntry::Kind::Folder:
                subfolders.push_back(&entry);
                continue;
            case LzhFolderEntry::Kind::LinkedFolder:
                // A linked folder could lead back to one of its parents; such links are left
                // out rather than followed.
                continue;
            // Unlike a linked folder, a link without a target stops the whole listing.
            case LzhFolderEntry::Kind::Missing:
                return failure(LzhPackFailure::SourceUnreadable,
                               QStringLiteral("「%1」のリンク先が見つかりません。").arg(path));
            case LzhFolderEntry::Kind::Other:
                return failure(
                    LzhPackFailure::SourceUnreadable,
                    QStringLiteral("「%1」は通常のファイルではないため、書庫に入れられません。")
                        .arg(path));
            case LzhFolderEntry::Kind::File:
                break;
            }
            auto file = describe(entry, full, path, folders);
            if (!file)
                return file.error();
            files_.push_back(std::move(file.value()));
        }
        for (const LzhFolderEntry* entry : subfolders) {
            const QString path = within(relative, entry->name);
            const QString full = folder + QLatin1Char('/') + entry->name;
            auto encoded = encodeName(entry->name, path);
            if (!encoded)
                return encoded.error();
            // A copy for each sub-folder, so that siblings do not inherit each other's names.
            std::vector<QByteArray> inner = folders;
            inner.push_back(encoded.value());
            // Added before the recursion so that a folder precedes its contents: b.txt beside a
            // folder a with c.txt gives b.txt, a, a/c.txt.
            files_.push_back(folderEntry(*entry, full, path, inner));
            if (auto done = walk(full, path, inner); !done)
                return done.error();
        }
        return success();
    }

    std::vector<LzhSourceFile> take() { return std::move(files_); }

private:
    static QString shown(const QString& relative) {
        return relative.isEmpty() ? QStringLiteral(".") : relative;
    }

    // Only `name` is encoded; `path` serves the message. Both texts go into one arg() call, so a
    // "%2" inside a path is not taken for a placeholder.
    static Result<QByteArray> encodeName(const QString& name, const QString& path) {
        auto encoded = encodeShiftJis(name);
        if (!encoded)
            return failure(
                LzhPackFailure::NameNotShiftJis,
                QStringLiteral("「%1」の名前には Shift_JIS で表せない文字が含まれているため、"
                               "書庫に入れられません（%2）。名前を変えてからやり直してください。")
                    .arg(path, encoded.error().message));
        return encoded;
    }

    static QString within(const QString& relative, const QString& name) {
        return relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
    }

    static Result<LzhSourceFile> describe(const LzhFolderEntry& entry, const QString& full,
                                          const QString& path,
                                          const std::vector<QByteArray>& folders) {
        auto encoded = encodeName(entry.name, path);
        if (!encoded)
            return encoded.error();
        // A size of 4294967295 still passes; one byte more is refused.
        if (entry.size > kLzhMaxFileSize)
            return failure(
                LzhPackFailure::FileTooLarge,
                QStringLiteral("「%1」は大きすぎるため（4 GB 以上）、LZH 書庫に入れられません。")
                    .arg(path));
        LzhSourceFile file;
        file.path = full;
        file.relativePath = path;
        file.fileName = encoded.value();
        file.folders = folders;
        file.size = entry.size;
        file.modifiedTime = unixTime(entry);
        return file;
    }

    // `folders` must already end with this folder's own encoded name, since fileName stays empty.
    static LzhSourceFile folderEntry(const LzhFolderEntry& entry, const QString& full,
                                     const QString& path, const std::vector<QByteArray>& folders) {
        LzhSourceFile folder;
        folder.path = full;
        folder.relativePath = path;
        folder.folders = folders;
        folder.modifiedTime = unixTime(entry);
        folder.isFolder = true;
        return folder;
    }

    // Clamps before narrowing, because the bare cast would wrap: -1 becomes 0 rather than
    // 4294967295, and 4294967296 becomes 4294967295 rather than 0.
    static std::uint32_t unixTime(const LzhFolderEntry& entry) {
        return static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(entry.modifiedTime, 0, 0xFFFFFFFFLL));
    }

    QString skip_;
    std::vector<LzhSourceFile> files_;
};

} // namespace

Result<std::vector<LzhSourceFile>> lzhListSourceFiles(const QString& folder, const QString& skip) {
    const QFileInfo info(folder);
    // isDir() follows links, so the root may itself be a link to a folder, though linked folders
    // below it are left out.
    if (!info.isDir())
        return failure(LzhPackFailure::SourceMissing,
                       QStringLiteral("書庫に入れるフォルダ「%1」が見つかりません。")
                           .arg(QDir::toNativeSeparators(folder)));
    Walker walker(skip);
    // The root gets no entry of its own, so an empty folder yields an empty list, not an error.
    if (auto done = walker.walk(info.absoluteFilePath(), QString(), {}); !done)
        return done.error();
    return walker.take();
}

} // namespace platform
