#pragma once

#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreSettings.h"
#include "platform/system/Prompter.h"
#include "platform/system/Result.h"

namespace knowledge {

// The knowledge base as the program starts, from a first attempt to open it (made on a worker
// while the window is built). While another program holds it locked for longer than the busy
// wait, the user is told that it is in use and may try again; each try opens it anew while a
// progress window with Cancel shows that the program waits (Cancel there gives up as well). Giving
// up returns the OpenFailure::Busy failure; any other outcome is returned as it came.
platform::Result<KnowledgeStore> retryWhileInUse(platform::Result<KnowledgeStore> attempt,
                                                 const StoreSettings& settings,
                                                 platform::Prompter& prompter);

} // namespace knowledge
