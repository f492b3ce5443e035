#pragma once

class QWidget;

namespace platform {

// Does beforehand what showing the top-level `window` for the first time would do before it can
// be mapped: polishes its widgets with the style, makes its native window, which stays hidden,
// and paints it once where nobody sees it, so that the painting that shows it is not its first.
// For a window built while something it waits for is still under way.
void prepareToShow(QWidget& window);

} // namespace platform
