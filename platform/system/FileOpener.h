#pragma once

#include <QString>

namespace platform {

// Opens a file with the application the desktop associates with it. Whether that worked is not
// reported: the desktop tells the user itself when it has no application for the file.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual void open(const QString& path, const QString& workingDirectory) = 0;
};

// The desktop's opener (xdg-open), started detached in `workingDirectory`.
class DesktopFileOpener final : public FileOpener {
public:
    void open(const QString& path, const QString& workingDirectory) override;
};

} // namespace platform
