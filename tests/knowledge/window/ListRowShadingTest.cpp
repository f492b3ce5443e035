#include "knowledge/window/ListRowShading.h"

#include "WindowFixture.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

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

TEST_F(KnowledgeWindowTest, TheNumberColumnFitsTheLastRowsNumberOutOfSight) {
    // The rows in sight hold one- and two-digit numbers; the last row, out of sight, three.
    std::vector<RawEntry> entries;
    for (int i = 0; i < 150; ++i)
        entries.push_back({QStringLiteral("質問%1").arg(i), QStringLiteral("回答"), std::nullopt});
    seed(entries);
    openWindow();
    search();
    ASSERT_EQ(rowCount(), 150);
    const QModelIndex last = list()->model()->index(149, 0);
    ASSERT_EQ(last.data().toString(), QStringLiteral("150"));
    ASSERT_FALSE(list()->viewport()->rect().intersects(list()->visualRect(last)));
    EXPECT_GE(list()->header()->sectionSize(0), list()->sizeHintForIndex(last).width());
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

namespace {

// The texts a list may hold: Japanese, kerned Latin, half-width kana, combining marks and
// emoji, scripts that shape (Thai, Arabic, Hindi), right-to-left only, short and empty.
QStringList sampleTexts() {
    return {QStringLiteral("プリンターが印刷しない。用紙を確認してください。").repeated(8),
            QStringLiteral("AVAVAWAWAT.T,Ta.Yo.fi ffi ffl LT LY P. V. W. Y. ").repeated(6),
            QStringLiteral("ﾌﾟﾘﾝﾀｰが印刷しない。ＰＣ／PC ①② ｰー\t").repeated(5),
            QStringLiteral("e\u0301a\u0308\u200B\u200Dx\U0001F600").repeated(20),
            QStringLiteral("ภาษาไทย العربية हिन्दी ").repeated(8),
            QStringLiteral("العربية لغة جميلة ").repeated(8),
            QStringLiteral("短い"),
            QString()};
}

// Rows of three cells from the sample texts, each column starting at another text.
void fillWithSamples(QStandardItemModel& model) {
    const QStringList texts = sampleTexts();
    for (int row = 0; row < texts.size(); ++row) {
        QList<QStandardItem*> cells;
        for (int column = 0; column < 3; ++column)
            cells.append(new QStandardItem(texts[(row + 2 * column) % texts.size()]));
        model.appendRow(cells);
    }
}

// A list set up as the knowledge window's, over `model`.
void prepareLikeTheList(QTreeView& view, QStandardItemModel& model) {
    view.setModel(&model);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setAllColumnsShowFocus(true);
    view.setWordWrap(false);
    view.setTextElideMode(Qt::ElideNone);
    view.header()->setStretchLastSection(false);
    view.header()->setResizeContentsPrecision(0);
    const int widths[] = {60, 367, 2500};
    for (int column = 0; column < 3; ++column)
        view.header()->resizeSection(column, widths[column]);
    view.resize(673, 225);
}

// Paints the way the list painted before it laid its text out itself: the same shading and the
// same cut text, all drawn by the style.
class StylePaintedRows final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.backgroundBrush = knowledge::ListRowShading::backgroundForRow(index.row());
        const auto* view = qobject_cast<const QAbstractItemView*>(cell.widget);
        const int inSight =
            std::min(cell.rect.width(), view->viewport()->width() - cell.rect.left());
        cell.text.truncate(knowledge::charactersInSight(cell.text, cell.font, inSight));
        cell.widget->style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    }
};

} // namespace

TEST(ListRowShadingText, RowsLookAsTheStyleWouldPaintThem) {
    QStandardItemModel model;
    fillWithSamples(model);
    QTreeView ours, styles;
    for (QTreeView* view : {&ours, &styles})
        prepareLikeTheList(*view, model);
    knowledge::ListRowShading::install(&ours);
    styles.setItemDelegate(new StylePaintedRows(&styles));

    for (const int scrolled : {0, 200}) {
        for (const bool focused : {true, false}) {
            // Each view painted while it is the active window, when it is to have the focus.
            const auto paintedBy = [&](QTreeView& view) {
                view.show();
                view.setCurrentIndex(model.index(1, 0));
                view.horizontalScrollBar()->setValue(scrolled);
                if (focused) {
                    view.activateWindow();
                    EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
                    view.setFocus();
                } else {
                    view.clearFocus();
                }
                return view.viewport()->grab().toImage();
            };
            const QImage expected = paintedBy(styles);
            const QImage painted = paintedBy(ours);
            EXPECT_EQ(painted, expected) << "scrolled " << scrolled << ", focused " << focused;
        }
    }
}
