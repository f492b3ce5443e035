#pragma once

#include "knowledge/store/StoreSettings.h"

namespace app {

// kwib --import-legacy OLD.mdb [--append]: brings the entries of an old Access knowledge base
// into the store of `settings` without opening a window, prints how many it copied and returns
// the exit status: 0 when every entry was copied, 1 when nothing was changed.
int runLegacyImport(const QString& legacyPath, bool append,
                    const knowledge::StoreSettings& settings);

} // namespace app
