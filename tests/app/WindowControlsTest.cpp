// Every label, button and check box of both windows, as the program lays them out with this
// machine's fonts and style: each caption fits its control, no two controls overlap, and each
// control has a name a person understands.
#include "knowledge/window/KnowledgeWindow.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/ScreenCapture.h"
#include "reportmail/window/ReportMailWindow.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFolder.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct NoScreen final : platform::ScreenCapture {
    platform::Result<QImage> captureWholeScreen() override {
        return platform::Error{1, QStringLiteral("画面なし")};
    }
};
struct NoClipboard final : platform::Clipboard {
    platform::Status replaceWithImage(const QImage&) override { return platform::success(); }
};

struct NoOpener final : platform::FileOpener {
    void open(const QString&, const QString&) override {}
};

// Both windows as they open, over a fresh store and the sample settings in an EXE folder.
class BothWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("EXE")));
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("TMP")));
        guard_ =
            std::make_unique<testsupport::CurrentDirectoryGuard>(root_.file(QStringLiteral("EXE")));
        settings_.folder = root_.file(QStringLiteral("EXE"));
        settings_.password = QStringLiteral("30417265");
        auto store = knowledge::KnowledgeStore::open(settings_);
        ASSERT_TRUE(store) << store.error().message.toStdString();
        knowledge_ = std::make_unique<knowledge::KnowledgeWindow>(std::move(store).value(),
                                                                  settings_, prompter_, opener_);
        knowledge_->showCentred();
        report_ = std::make_unique<reportmail::ReportMailWindow>(
            reportmail::ReportWindowServices{prompter_,
                                             screen_,
                                             clipboard_,
                                             settings_,
                                             {},
                                             platform::systemHostName,
                                             nullptr,
                                             nullptr});
        report_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(knowledge_.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(report_.get()));
        prompter_.takeMessages(); // no settings file: the window says it opens with defaults
    }

    // The controls a user sees: named, visible, and not the borderless frames that only hold
    // option buttons.
    static std::vector<QWidget*> controlsOf(QWidget* window) {
        std::vector<QWidget*> controls;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) ||
                !widget->isVisibleTo(window))
                continue;
            if (widget->metaObject() == &QWidget::staticMetaObject)
                continue;
            controls.push_back(widget);
        }
        return controls;
    }

    std::vector<QWidget*> windows() const { return {knowledge_.get(), report_.get()}; }

    testsupport::TestFolder root_;
    std::unique_ptr<testsupport::CurrentDirectoryGuard> guard_;
    knowledge::StoreSettings settings_;
    testsupport::ScriptedPrompter prompter_;
    NoOpener opener_;
    NoScreen screen_;
    NoClipboard clipboard_;
    std::unique_ptr<knowledge::KnowledgeWindow> knowledge_;
    std::unique_ptr<reportmail::ReportMailWindow> report_;
};

std::string describe(const QWidget* widget, const QRect& rect) {
    return widget->objectName().toStdString() + " at " + std::to_string(rect.x()) + "," +
           std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

// The width the style needs to draw the caption whole: the text in this font with, for a check
// box or an option button, the indicator, its spacing and the focus frame's margins, and for a
// push button the button's margins and frame.
int captionWidthNeeded(const QWidget* widget) {
    const QStyle* style = widget->style();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const QSize text = widget->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        QStyleOptionButton option;
        option.initFrom(widget);
        option.text = button->text();
        if (qobject_cast<const QCheckBox*>(widget))
            return style->sizeFromContents(QStyle::CT_CheckBox, &option, text, widget).width();
        if (qobject_cast<const QRadioButton*>(widget))
            return style->sizeFromContents(QStyle::CT_RadioButton, &option, text, widget).width();
        return text.width() + style->pixelMetric(QStyle::PM_ButtonMargin, &option, widget) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, widget);
    }
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label->fontMetrics().size(Qt::TextShowMnemonic, label->text()).width() +
           2 * (label->margin() + label->frameWidth());
}

TEST_F(BothWindows, EveryCaptionFitsItsControlAndNoTwoControlsOverlap) {
    for (QWidget* window : windows()) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QRect inside(QPoint(0, 0), window->size());
        const std::vector<QWidget*> controls = controlsOf(window);
        std::vector<QRect> rects;
        for (QWidget* control : controls)
            rects.emplace_back(control->mapTo(window, QPoint(0, 0)), control->size());
        ASSERT_GT(controls.size(), 15u);

        for (std::size_t i = 0; i < controls.size(); ++i) {
            QWidget* control = controls[i];
            const std::string what = describe(control, rects[i]);
            const QRect seen = control->parentWidget() == window
                                   ? inside
                                   : QRect(control->parentWidget()->mapTo(window, QPoint(0, 0)),
                                           control->parentWidget()->size()) &
                                         inside;
            EXPECT_TRUE(seen.contains(rects[i])) << what << " is cut off by its window or frame";
            const bool captioned = qobject_cast<QLabel*>(control) != nullptr ||
                                   qobject_cast<QAbstractButton*>(control) != nullptr;
            if (captioned) {
                EXPECT_LE(captionWidthNeeded(control), control->width())
                    << what << ": its caption does not fit (" << captionWidthNeeded(control) << ")";
            }
            if (const auto* label = qobject_cast<QLabel*>(control)) {
                EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height())
                    << what << ": its text is cut at the top or bottom";
            }
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(rects[i].intersects(rects[j]))
                    << what << " overlaps " << describe(controls[j], rects[j]);
        }
    }
}

// What assistive technology reads for a control: its accessible name as the platform reports
// it. On Linux a combo box reports its text as its name and is named by the label that the
// "labelled by" relation points to, so for a combo box that label's text counts.
QString spokenName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr)
        return {};
    if (qobject_cast<QComboBox*>(widget)) {
        QStringList labels;
        for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        return labels.join(QLatin1Char(' '));
    }
    return accessible->text(QAccessible::Name);
}

TEST_F(BothWindows, EveryControlHasANameAPersonUnderstands) {
    for (QWidget* window : windows()) {
        SCOPED_TRACE(window->objectName().toStdString());
        for (QWidget* control : controlsOf(window)) {
            const QString name = spokenName(control);
            const std::string what =
                control->objectName().toStdString() + " is read as \"" + name.toStdString() + "\"";
            if (const auto* label = qobject_cast<QLabel*>(control)) {
                EXPECT_EQ(name, label->text()) << what;
                continue;
            }
            EXPECT_FALSE(name.isEmpty()) << what;
            if (const auto* button = qobject_cast<QAbstractButton*>(control)) {
                EXPECT_EQ(name, button->text().remove(QLatin1Char('\n'))) << what;
            }
            // A code name is only fine where it is also what the person sees: the caption, or
            // the text of the label in front of the control.
            if (name == control->objectName()) {
                bool captionOrLabel = qobject_cast<QAbstractButton*>(control) != nullptr;
                for (const QLabel* label : window->findChildren<QLabel*>())
                    captionOrLabel =
                        captionOrLabel || (label->buddy() == control && label->text() == name);
                EXPECT_TRUE(captionOrLabel) << what << ", its code name";
            }
        }
    }
    // The names that say which is which where captions alone could not.
    auto nameOf = [this](QWidget* window, const char* objectName) {
        return spokenName(window->findChild<QWidget*>(QString::fromUtf8(objectName)));
    };
    EXPECT_EQ(nameOf(knowledge_.get(), "KeyWord(0)"), QStringLiteral("キーワード1"));
    EXPECT_EQ(nameOf(knowledge_.get(), "KeyWord(2)"), QStringLiteral("キーワード3"));
    EXPECT_EQ(nameOf(report_.get(), "宛先"), QStringLiteral("宛先"));
    EXPECT_EQ(nameOf(report_.get(), "BCC"), QStringLiteral("BCC"));
    EXPECT_EQ(nameOf(report_.get(), "マスタデータ"), QStringLiteral("マスタ・データ"));
    // An address box holds an address: its own name and that of the field the typing goes into
    // are its label's caption, never what it holds.
    for (const char* name : {"宛先", "CC", "BCC"}) {
        SCOPED_TRACE(name);
        auto* combo = report_->findChild<QComboBox*>(QString::fromUtf8(name));
        ASSERT_NE(combo, nullptr);
        combo->setEditText(QStringLiteral("support@example.com"));
        EXPECT_EQ(combo->accessibleName(), QString::fromUtf8(name));
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(combo->lineEdit());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(QAccessible::Name), QString::fromUtf8(name));
    }
}

} // namespace
