// The fixed layout of the knowledge window: controls, captions, positions and sizes in twips,
// and the tab order.
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/window/KnowledgeWindow.h"
#include "knowledge/window/ListRowShading.h"
#include "knowledge/window/ResultListView.h"
#include "platform/desktop/CaptionFit.h"
#include "platform/desktop/Twips.h"
#include "platform/desktop/WindowLayout.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>

using platform::place;
using platform::twipsRect;
using platform::twipsToPixels;

namespace knowledge {

namespace {

// `name` serves twice, as the visible caption and as the name handed to place(), so changing one
// changes the other. The caption is wrapped only after place() has been given the button's
// rectangle.
QPushButton* button(QWidget* parent, const QString& name, QRect twips) {
    auto* made = place(new QPushButton(name, parent), name, twips);
    platform::wrapCaptionToFit(made);
    return made;
}

// A label names what stands after it; assistive technology reads its caption for `buddy`.
void label(QWidget* parent, const QString& name, const QString& caption, QRect twips,
           QWidget* buddy) {
    // setBuddy() takes the pointer as it is at the time of the call, so the box must be created
    // before its label; a member that is still null would leave the label without a buddy.
    place(new QLabel(caption, parent), name, twips)->setBuddy(buddy);
}

// The settings both lists share: report view, single selection, rows selected whole, no
// editing by the user, no wrapping.
void prepareListView(QTreeView* view) {
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    // Holds only while every row is equally high, which the one-line rows ensure; the view can
    // then work out row positions without measuring each row.
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAllColumnsShowFocus(true);
    // ListRowShading draws a cell's text itself only if the cell neither wraps nor elides.
    // Changing this setting or the next sends the cells of 一覧 back to the slower drawing by the
    // style.
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideNone);
    // A stretched last section would override the widths set in buildControls() and open up the
    // fourth column of 一覧, which is kept at width 0.
    view->header()->setStretchLastSection(false);
    view->header()->setMinimumSectionSize(0);
    view->header()->setSectionsMovable(false);
    view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Auto-sizing a column looks at the header and the rows in sight only: walking 100,000
    // rows would take seconds.
    view->header()->setResizeContentsPrecision(0);
}

} // namespace

// Every control gets the window, or a frame inside it, as its parent, so Qt deletes them together
// and the members are plain pointers. They are null until this has run.
void KnowledgeWindow::buildControls() {
    setObjectName(QStringLiteral("KnowledgeWindow"));
    setWindowTitle(WindowCaption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // A twip is 1/1440 inch, so at 96 dpi this is 690 by 595 pixels.
    setFixedSize(twipsToPixels(10350), twipsToPixels(8925));
    setFont(platform::layoutFont(9.0));

    // Boxes and frames alternate and overlap slightly: the first frame spans 2880 to 3855, while
    // the second box starts at 3720.
    const int keyLefts[3] = {1080, 3720, 6360};
    const int frameLefts[2] = {2880, 5520};
    for (int i = 0; i < 3; ++i) {
        keyWord_[i] = place(new QLineEdit(this), QStringLiteral("KeyWord(%1)").arg(i),
                            twipsRect(keyLefts[i], 120, 1815, 270));
        // One label heads the row; the boxes are told apart by their number.
        keyWord_[i]->setAccessibleName(QStringLiteral("キーワード%1").arg(i + 1));
        keyWord_[i]->installEventFilter(this);
    }
    label(this, QStringLiteral("Label3"), QStringLiteral("キーワード"),
          twipsRect(120, 120, 855, 255), keyWord_[0]);
    for (int i = 0; i < 2; ++i) {
        // Radio buttons exclude each other within one parent, so each OR/AND pair needs a frame of
        // its own; with a shared parent, only one of the four could be checked. The buttons'
        // positions count from the frame, whose top lies 100 twips above the window's.
        auto* frame = place(new QWidget(this), QStringLiteral("Frame2(%1)").arg(i),
                            twipsRect(frameLefts[i], -100, 975, 735));
        // The first frame joins the second keyword to what precedes it, hence i + 2: frame 0 is
        // read out as キーワード2の結合.
        frame->setAccessibleName(QStringLiteral("キーワード%1の結合").arg(i + 2));
        or条件_[i] = place(new QRadioButton(QStringLiteral("OR"), frame),
                           QStringLiteral("OR条件(%1)").arg(i), twipsRect(120, 120, 615, 180));
        and条件_[i] = place(new QRadioButton(QStringLiteral("AND"), frame),
                            QStringLiteral("AND条件(%1)").arg(i), twipsRect(120, 360, 735, 255));
        or条件_[i]->setChecked(true);
        // A frame lies behind the keyword box to its right; keep the boxes clickable.
        frame->lower();
    }
    検索_ = button(this, QStringLiteral("検索"), twipsRect(8400, 60, 735, 375));
    メール_ = button(this, QStringLiteral("メール"), twipsRect(9480, 60, 735, 375));
    メール_->setVisible(false);

    一覧_ =
        place(new ResultListView(this), QStringLiteral("一覧"), twipsRect(120, 480, 10095, 3375));
    一覧_->setAccessibleName(QStringLiteral("検索結果"));
    prepareListView(一覧_);
    results_ = new ResultList(一覧_);
    // The header ignores widths for columns it lacks, so this follows the creation of ResultList.
    // The first three add up to 15865 twips against a list width of 10095, so the list scrolls
    // sideways.
    const int widths[4] = {365, 5500, 10000, 0};
    for (int column = 0; column < 4; ++column)
        一覧_->header()->resizeSection(column, twipsToPixels(widths[column]));
    ListRowShading::install(一覧_);

    質問_ = place(new QTextEdit(this), QStringLiteral("質問"), twipsRect(120, 4200, 9375, 2055));
    label(this, QStringLiteral("Label2"), QStringLiteral("質問"), twipsRect(120, 3960, 375, 255),
          質問_);
    添付資料_ = button(this, QStringLiteral("添付資料"), twipsRect(9600, 4200, 615, 495));
    // Reaches right to 10215, so while shown it also covers the strip between 添付資料 and 消去, not
    // just part of 質問.
    資料_ = place(new QTreeWidget(this), QStringLiteral("資料"), twipsRect(2760, 4680, 7455, 1215));
    資料_->setAccessibleName(QStringLiteral("資料一覧"));
    prepareListView(資料_);
    資料_->setHeaderLabels({QStringLiteral("資料")});
    資料_->header()->resizeSection(0, twipsToPixels(7400));
    資料_->setVisible(false);
    消去_ = button(this, QStringLiteral("消去"), twipsRect(9600, 5880, 615, 375));
    回答_ = place(new QTextEdit(this), QStringLiteral("回答"), twipsRect(120, 6600, 9375, 2175));
    label(this, QStringLiteral("Label1"), QStringLiteral("回答"), twipsRect(120, 6360, 375, 255),
          回答_);
    追加資料_ = button(this, QStringLiteral("追加資料"), twipsRect(9600, 6600, 615, 495));
    追加_ = button(this, QStringLiteral("追加"), twipsRect(9600, 7440, 615, 375));
    書換_ = button(this, QStringLiteral("書換"), twipsRect(9600, 7920, 615, 375));
    削除_ = button(this, QStringLiteral("削除"), twipsRect(9600, 8400, 615, 375));
    // The materials list lies over the question box and must be drawn above it.
    資料_->raise();

    platform::fitCaptions(*this);
    setTabOrderOfControls();
}

void KnowledgeWindow::setTabOrderOfControls() {
    // Differs from the creation order: 回答 comes before 添付資料. Hidden controls are listed too; Tab
    // skips them until they are shown, and then they have their place.
    const QList<QWidget*> order = {keyWord_[0], or条件_[0],  and条件_[0], keyWord_[1], or条件_[1],
                                   and条件_[1], keyWord_[2], 検索_,       メール_,     一覧_,
                                   質問_,       回答_,       添付資料_,   資料_,       消去_,
                                   追加資料_,   追加_,       書換_,       削除_};
    // The pairs must be linked from first to last, each call continuing the chain the previous one
    // ended; 19 controls make 18 calls.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

} // namespace knowledge
