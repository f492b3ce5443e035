#include "knowledge/ListRowShading.h"

#include "WindowFixture.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>

using namespace testsupport;

namespace {

// The colour in the middle of a row's question cell, as the list paints it.
QColor paintedRowColour(QTreeView* view, int row) {
    const QImage image = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(view->model()->index(row, 1));
    // Sample left of any text: the first pixels of the cell's right half may hold glyphs.
    return image.pixelColor(cell.right() - 4, cell.center().y());
}

} // namespace

TEST_F(KnowledgeWindowTest, RowsAreShadedByPositionAndFollowARemoval) {
    seed({{QStringLiteral("一"), QStringLiteral("A"), std::nullopt},
          {QStringLiteral("二"), QStringLiteral("B"), std::nullopt},
          {QStringLiteral("三"), QStringLiteral("C"), std::nullopt},
          {QStringLiteral("四"), QStringLiteral("D"), std::nullopt}});
    openWindow();
    search();
    const QColor yellow(255, 255, 192), white(255, 255, 255);
    // Row 0 is selected and shows the selection's colour instead.
    EXPECT_NE(paintedRowColour(list(), 0), yellow);
    EXPECT_EQ(paintedRowColour(list(), 1), white);
    EXPECT_EQ(paintedRowColour(list(), 2), yellow);
    EXPECT_EQ(paintedRowColour(list(), 3), white);

    clickRow(1);
    prompter_.answerNext(platform::Answer::Yes);
    click("削除");
    prompter_.takeMessages();
    ASSERT_EQ(rowCount(), 3);
    EXPECT_EQ(paintedRowColour(list(), 0), yellow);
    EXPECT_EQ(paintedRowColour(list(), 1), white) << "the row that was third is now second";
    EXPECT_EQ(paintedRowColour(list(), 2), yellow);

    // The text colour is the list's own.
    EXPECT_EQ(list()->palette().color(QPalette::Text),
              QApplication::palette(list()).color(QPalette::Text));
}

TEST_F(KnowledgeWindowTest, TheMaterialsListIsNotShaded) {
    openWindow();
    materials()->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("/a")}));
    materials()->show();
    const QImage image = materials()->viewport()->grab().toImage();
    const QRect cell = materials()->visualItemRect(materials()->topLevelItem(0));
    EXPECT_NE(image.pixelColor(cell.right() - 4, cell.center().y()), QColor(255, 255, 192));
}

TEST_F(KnowledgeWindowTest, TheAnswerColumnFitsAWholeLongAnswer) {
    // Painting lays out only what can be in sight; the auto-sized column still fits it all.
    const QString answer = QString(600, QChar(0x3042));
    seed({{QStringLiteral("長い回答"), answer, std::nullopt}});
    openWindow();
    search();
    const int textWidth = list()->fontMetrics().horizontalAdvance(answer);
    EXPECT_GE(list()->header()->sectionSize(2), textWidth);
}

TEST(ListRowShadingText, TheTextCutForPaintingStillFillsItsSpace) {
    // Whatever is cut off lies beyond the cell: the cut text, laid out, is still as wide as the
    // space (or whole), also where shaping draws narrower than the characters' own advances.
    const QString texts[] = {
        QString(600, QChar(0x3042)),
        QStringLiteral("AVAVAWAWAT.T,Ta.Yo.fi ffi ffl LT LY P. V. W. Y. ").repeated(12),
        QStringLiteral("ﾌﾟﾘﾝﾀｰが印刷しない。ＰＣ／PC ①② ｰー\t").repeated(20),
        QStringLiteral("e\u0301a\u0308\u200B\u200Dx\U0001F600").repeated(40),
        QStringLiteral("ภาษาไทย العربية हिन्दी ").repeated(20),
        QStringLiteral("短い"),
        QString(),
    };
    QFont font = QApplication::font();
    for (const int pixels : {9, 12, 20}) {
        font.setPixelSize(pixels);
        const QFontMetricsF metrics(font);
        for (const QString& text : texts) {
            for (const qreal width : {-40.0, 0.0, 1.0, 50.0, 367.0, 1500.0}) {
                const qsizetype cut = knowledge::charactersInSight(text, font, width);
                ASSERT_LE(cut, text.size());
                if (cut < text.size()) {
                    EXPECT_GE(metrics.horizontalAdvance(text.left(cut)), width)
                        << text.left(20).toStdString() << " at " << width << " px, size " << pixels;
                }
            }
        }
    }
    // A long answer is cut well before its end for a list of ordinary width.
    EXPECT_LT(knowledge::charactersInSight(texts[0], QApplication::font(), 800), 300);
}
