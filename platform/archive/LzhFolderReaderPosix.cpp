/*
 * Lists a folder with readdir and asks fstatat about each name relative to the open folder, so no
 * path is built per entry. An entry that cannot be examined is still listed, as Missing; only
 * failing to open or read the folder itself fails the call.
 */
#include "platform/archive/LzhFolderReader.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace platform {

namespace {

struct CloseFolder {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

Error systemError(int reason) {
    return Error{reason, QString::fromLocal8Bit(std::strerror(reason))};
}

LzhFolderEntry describe(int folder, const dirent& found) {
    LzhFolderEntry entry;
    entry.name = QFile::decodeName(found.d_name);
    // The type that the folder itself records saves a call for everything but links (and file
    // systems that record none).
    bool link = found.d_type == DT_LNK;
    struct stat st {};
    if (found.d_type == DT_UNKNOWN) {
        if (::fstatat(folder, found.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.kind = LzhFolderEntry::Kind::Missing;
            return entry;
        }
        link = S_ISLNK(st.st_mode);
    }
    // Flags of 0 follow a link, so kind, size and time are the target's, and a dangling link ends
    // up Missing.
    if (::fstatat(folder, found.d_name, &st, 0) != 0) {
        entry.kind = LzhFolderEntry::Kind::Missing;
        return entry;
    }
    entry.modifiedTime = st.st_mtime;
    if (S_ISDIR(st.st_mode)) {
        entry.kind = link ? LzhFolderEntry::Kind::LinkedFolder : LzhFolderEntry::Kind::Folder;
    } else if (S_ISREG(st.st_mode)) {
        entry.kind = LzhFolderEntry::Kind::File;
        entry.size = st.st_size;
    }
    // Anything else keeps the default kind, Other, and size 0.
    return entry;
}

} // namespace

Result<std::vector<LzhFolderEntry>> lzhReadFolder(const QString& folder) {
    const std::unique_ptr<DIR, CloseFolder> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return systemError(errno);
    // Owned by the DIR, so closedir closes it too.
    const int fd = ::dirfd(dir.get());
    std::vector<LzhFolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and sets errno only for the error,
        // so a value left by describe must be cleared first.
        errno = 0;
        const dirent* found = ::readdir(dir.get());
        if (found == nullptr) {
            if (errno != 0)
                return systemError(errno);
            return entries;
        }
        if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0)
            continue;
        entries.push_back(describe(fd, *found));
    }
}

} // namespace platform
