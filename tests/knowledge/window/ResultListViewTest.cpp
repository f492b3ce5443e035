#include "knowledge/window/ResultListView.h"

#include "knowledge/window/ListRowShading.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// Sizes `column` as a plain tree view does, measuring every row in sight.
int everyRowMeasured(QStandardItemModel& model, int height, int column) {
    QTreeView view;
    view.setModel(&model);
    knowledge::ListRowShading::install(&view);
    view.header()->setResizeContentsPrecision(0);
    view.resize(600, height);
    view.show();
    // Public where every item view declares it.
    return static_cast<const QAbstractItemView&>(view).sizeHintForColumn(column);
}

int widestOnly(QStandardItemModel& model, int height, int column) {
    knowledge::ResultListView view;
    view.setModel(&model);
    knowledge::ListRowShading::install(&view);
    view.header()->setResizeContentsPrecision(0);
    view.resize(600, height);
    view.show();
    return view.sizeHintForColumn(column);
}

} // namespace

// A kerned text whose characters' own advances add up to more than a plain text's, while the plain
// text is (just) the wider one laid out: the row with the widest estimate is not the widest cell.
QStringList kernedAndPlain() {
    const QString kerned = QStringLiteral("AVAWAT.To").repeated(30);
    const QFontMetricsF metrics(QApplication::font());
    qreal ownAdvances = 0;
    for (const QChar c : kerned)
        ownAdvances += metrics.horizontalAdvance(c);
    const qreal laidOut = metrics.horizontalAdvance(kerned);
    EXPECT_LT(laidOut, ownAdvances - 20) << "the list's font kerns these pairs";
    // Just wider than the kerned text: one character more than fits its width.
    const QChar wide(0x3042);
    return {kerned, QString(static_cast<int>(laidOut / metrics.horizontalAdvance(wide)) + 1, wide)};
}

TEST(ResultListView, SizesAColumnAsMeasuringEveryRowInSightWould) {
    // The widest cell is not the one with the most characters; kerning draws some narrower than
    // their characters' advances add up to; some texts shape; some rows are out of sight.
    const QList<QStringList> columns = {
        {QString(300, QLatin1Char('i')), QString(120, QLatin1Char('W')),
         QStringLiteral("AVAVAWAWAT.T,Ta.Yo.").repeated(7), QStringLiteral("短い")},
        {QStringLiteral("パスワード").repeated(20), QStringLiteral("ภาษาไทย ").repeated(14),
         QStringLiteral("e\u0301a\u0308x\U0001F600").repeated(30), QString()},
        {QStringLiteral("ﾌﾟﾘﾝﾀｰ").repeated(30), QStringLiteral("プリンター").repeated(20),
         QStringLiteral("١٢٣ العربية ").repeated(9), QStringLiteral("LT LY P. ").repeated(25)},
        kernedAndPlain(),
    };
    for (const QStringList& texts : columns) {
        for (int rows : {1, 4, 400}) {
            QStandardItemModel model;
            for (int row = 0; row < rows; ++row) {
                // Repeated in an order that puts a different text first in sight each time.
                const QString text = texts[(row * 3 + rows) % texts.size()];
                model.appendRow({new QStandardItem(QString::number(row)), new QStandardItem(text)});
            }
            for (const int height : {60, 300}) {
                const int expected = everyRowMeasured(model, height, 1);
                EXPECT_EQ(widestOnly(model, height, 1), expected)
                    << texts.first().left(10).toStdString() << ", " << rows << " rows, " << height
                    << " px high";
                EXPECT_EQ(widestOnly(model, height, 0), everyRowMeasured(model, height, 0));
            }
        }
    }
}
