#pragma once

#include "knowledge/Entry.h"
#include "platform/system/FileOpener.h"

#include <QStringList>

namespace knowledge {

// Opens an entry's materials as the knowledge window's 資料 list does: each file with the
// application the desktop associates with it, started in the program's current folder. The
// report window is handed one too, for the materials of an answer it suggests.
class MaterialsOpener {
public:
    explicit MaterialsOpener(platform::FileOpener& opener)
        : opener_(opener) {}

    // The materials of `entry` as the list shows them, one path a row.
    static QStringList listed(const Entry& entry);
    void open(const QString& path) const;

private:
    platform::FileOpener& opener_;
};

} // namespace knowledge
