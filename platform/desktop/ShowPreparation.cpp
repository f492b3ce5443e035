#include "platform/desktop/ShowPreparation.h"

#include <QBackingStore>
#include <QRegion>
#include <QWidget>

namespace platform {

namespace {

// Paints the window once into its own backing store, which the painting that shows it then
// paints over whole. Done first at the show, that painting would pay on the spot for what only a
// first painting costs: the pages of a picture just allocated, which the system hands over one
// fault at a time; the fonts that the header and the texts load and the glyphs drawn into their
// caches; and the threads that Qt's raster painting shares its larger fills out to, which it
// starts on their first use.
void paintIntoBackingStore(QWidget& window) {
    QBackingStore* store = window.backingStore();
    if (!store)
        return;
    const QRegion whole(QRect(QPoint(0, 0), window.size()));
    store->resize(window.size());
    store->beginPaint(whole);
    window.render(store->paintDevice(), QPoint(), whole,
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    store->endPaint();
}

} // namespace

void prepareToShow(QWidget& window) {
    window.ensurePolished();
    // Makes the native window (on X11, the server's window with its properties) without
    // mapping it.
    window.winId();
    paintIntoBackingStore(window);
}

} // namespace platform
