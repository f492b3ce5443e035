// The fixed layout of the trouble-report window: controls, captions, fonts, positions and sizes
// in twips.
#include "platform/desktop/CaptionFit.h"
#include "platform/desktop/Twips.h"
#include "platform/desktop/WindowLayout.h"
#include "reportmail/window/ReportMailWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

using platform::place;
using platform::twipsRect;
using platform::twipsToPixels;

namespace reportmail {

namespace {

QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& caption, QRect twips) {
    return place(new QCheckBox(caption, parent), name, twips);
}

// A label names what stands after it; assistive technology reads its caption for `buddy`.
QLabel* label(QWidget* parent, const QString& name, const QString& caption, QRect twips,
              QWidget* buddy = nullptr) {
    auto* made = place(new QLabel(caption, parent), name, twips);
    made->setBuddy(buddy);
    return made;
}

// `name` is also the caption of the label in front of it. On Linux Qt reports an editable combo
// box's text as its name (the label is linked as "labelled by"); the edit field inside, which
// takes the typing, would otherwise have no name at all, and elsewhere the box's own is used.
QComboBox* editableCombo(QWidget* parent, const QString& name, QRect twips) {
    auto* combo = place(new QComboBox(parent), name, twips);
    combo->setEditable(true);
    combo->setAccessibleName(name);
    combo->lineEdit()->setAccessibleName(name);
    // Items come from the settings file; what the user types is not added to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

} // namespace

void ReportMailWindow::buildControls() {
    setObjectName(QStringLiteral("ReportMailWindow"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twipsToPixels(8310), twipsToPixels(6750));
    setFont(platform::layoutFont(9.0));

    struct BoxPlace {
        Category category;
        const char* name;
        const char* caption;
        QRect twips;
    };
    const BoxPlace places[] = {
        {Category::画面, "画面", "画面コピー", twipsRect(120, 0, 1215, 255)},
        {Category::マスタデータ, "マスタデータ", "マスタ・データ", twipsRect(1440, 0, 1455, 255)},
        {Category::履歴, "履歴", "履歴フォルダ", twipsRect(1440, 240, 1335, 255)},
        {Category::帳票, "帳票", "帳票ファイル", twipsRect(3000, 0, 1455, 255)},
        {Category::一時, "一時", "一時ファイル", twipsRect(3000, 240, 1335, 255)},
        {Category::保存, "保存", "保存ファイル", twipsRect(4560, 0, 1335, 255)},
        {Category::その他, "その他", "その他ファイル", twipsRect(4560, 240, 1455, 255)},
    };
    for (const BoxPlace& p : places)
        boxes_[static_cast<std::size_t>(p.category)] =
            checkBox(this, QString::fromUtf8(p.name), QString::fromUtf8(p.caption), p.twips);

    送信_ = place(new QPushButton(QStringLiteral("送信"), this), QStringLiteral("送信"),
                  twipsRect(6120, 120, 855, 375));
    重要_ = checkBox(this, QStringLiteral("重要"), QStringLiteral("重要"),
                     twipsRect(7080, 0, 735, 255));
    開封_ = checkBox(this, QStringLiteral("開封"), QStringLiteral("開封"),
                     twipsRect(7710, 0, 735, 255));
    送信前確認_ = checkBox(this, QStringLiteral("送信前確認"), QStringLiteral("送信前確認"),
                           twipsRect(7080, 240, 1215, 255));

    宛先_ = editableCombo(this, QStringLiteral("宛先"), twipsRect(600, 600, 7455, 300));
    label(this, QStringLiteral("Label4"), QStringLiteral("宛先"), twipsRect(240, 600, 375, 255),
          宛先_);
    CC_ = editableCombo(this, QStringLiteral("CC"), twipsRect(600, 960, 7455, 300));
    label(this, QStringLiteral("Label5"), QStringLiteral("CC"), twipsRect(240, 960, 375, 255), CC_);
    BCC_ = editableCombo(this, QStringLiteral("BCC"), twipsRect(600, 1320, 7455, 300));
    label(this, QStringLiteral("Label6"), QStringLiteral("BCC"), twipsRect(240, 1320, 375, 255),
          BCC_);
    件名_ = place(new QLineEdit(this), QStringLiteral("件名"), twipsRect(600, 1680, 7455, 270));
    label(this, QStringLiteral("Label2"), QStringLiteral("件名"), twipsRect(240, 1680, 375, 255),
          件名_);
    // The list ends where 削除 begins (7215 twips would run one grid step under the button).
    添付_ = place(new QComboBox(this), QStringLiteral("添付"), twipsRect(600, 2040, 7200, 300));
    label(this, QStringLiteral("Label3"), QStringLiteral("添付"), twipsRect(240, 2040, 615, 255),
          添付_);
    削除_ = place(new QPushButton(QStringLiteral("削除"), this), QStringLiteral("削除"),
                  twipsRect(7800, 2040, 495, 295));
    削除_->setFont(platform::layoutFont(8.25));
    添付数_ = label(this, QStringLiteral("添付数"), QString(), twipsRect(240, 2220, 375, 135));
    添付数_->setFont(platform::layoutFont(6.75));
    添付数_->setAlignment(Qt::AlignCenter);
    添付数_->setStyleSheet(QStringLiteral("color: red"));
    添付数_->setAccessibleDescription(QStringLiteral("添付ファイルの数"));
    // The body ends where Kwib追加 begins (3975 twips would run one grid step under the button).
    本文_ =
        place(new QPlainTextEdit(this), QStringLiteral("本文"), twipsRect(600, 2400, 7455, 3960));
    label(this, QStringLiteral("Label1"), QStringLiteral("本文"), twipsRect(240, 2400, 495, 255),
          本文_);
    本文_->setLineWrapMode(QPlainTextEdit::NoWrap);
    本文_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    本文_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TEL_ = label(this, QStringLiteral("TEL"), QString(), twipsRect(600, 6480, 6855, 255));
    Kwib追加_ = place(new QPushButton(QStringLiteral("Kwib追加"), this), QStringLiteral("Kwib追加"),
                      twipsRect(7560, 6360, 735, 295));
    Kwib追加_->setFont(platform::layoutFont(8.25));

    // Shown over the contact line while an archive is packed or a report sent: what runs, the
    // bar, and for a send the button that stops it.
    const QRect row = twipsRect(600, 6450, 6855, 285);
    送信中止_ = place(new QPushButton(QStringLiteral("中止"), this), QStringLiteral("送信中止"),
                      twipsRect(6780, 6420, 675, 315));
    送信状況_ = label(this, QStringLiteral("送信状況"), QString(), row);
    // As wide as the longer of its texts; the bar takes the rest of the row up to the button.
    const int stateWidth =
        送信状況_->fontMetrics().horizontalAdvance(busyText(false) + QStringLiteral("…")) + 6;
    送信状況_->setGeometry(row.left(), row.top(), stateWidth, row.height());
    送信状況_->setVisible(false);
    const int barLeft = row.left() + stateWidth;
    progress_ = place(new QProgressBar(this), QStringLiteral("packProgress"),
                      QRect(barLeft, row.top(), 送信中止_->x() - 4 - barLeft, row.height()));
    progress_->setVisible(false);
    送信中止_->setAccessibleName(QStringLiteral("送信を中止"));
    送信中止_->setVisible(false);

    platform::fitCaptions(*this);
}

} // namespace reportmail
