#pragma once

#include <future>

namespace platform {

// Starts reading the system's font configuration (some sixty files and the font caches) on a
// worker, so it overlaps the connection to the display instead of following it when the first
// widget asks for a font. Wait for the result before the application's font is chosen; reading
// it again later costs nothing.
std::future<void> readFontConfigurationInBackground();

// Makes the face the windows were laid out for, or the nearest installed one, the application's
// font at 9 points. Needs the application object.
void setProgramFont();

} // namespace platform
