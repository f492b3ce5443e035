#include "platform/desktop/FontConfiguration.h"

#include <fontconfig/fontconfig.h>

namespace platform {

std::future<void> readFontConfigurationInBackground() {
    // fontconfig keeps one configuration per process, made by whichever caller comes first and
    // safe to make from any thread; Qt's font database then finds it ready.
    return std::async(std::launch::async, [] { FcInit(); });
}

} // namespace platform
