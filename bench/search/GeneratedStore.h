#pragma once

#include "knowledge/store/StoreSettings.h"
#include "platform/system/Result.h"

#include <QString>
#include <functional>

namespace searchbench {

// A knowledge base of `entries` generated support-desk entries in `cacheFolder`, made once
// through the program's own store (so it has the program's table and cipher pages) and reused
// by later runs. A store left unfinished by an interrupted run is made again.
platform::Result<knowledge::StoreSettings>
generatedStore(const QString& cacheFolder, int entries,
               const std::function<void(int done)>& progress = {});

} // namespace searchbench
