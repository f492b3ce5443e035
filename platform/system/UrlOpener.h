#pragma once

#include <QString>

namespace platform {

// Opens a web address in the user's browser. Whether a browser came up is not reported: the
// program waits for what the page leads to instead.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void openUrl(const QString& url) = 0;
};

// The desktop's opener (xdg-open), started detached. Only http and https addresses are
// opened: anything else could be taken for a file or an option.
class DesktopUrlOpener final : public UrlOpener {
public:
    void openUrl(const QString& url) override;
};

} // namespace platform
