/*
 * Turns messages and file requests into Qt message boxes and a file dialog, and what the user did
 * back into plain answers. inform, ask and askToRetry share runBox, which returns once its box is
 * closed. showCancellable instead opens its box without waiting and returns a handle that removes
 * the box when destroyed. The file dialog's filters pass through nameFilterFor, which has
 * caseInsensitivePattern rewrite their letters.
 */
#include "platform/desktop/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace platform {

namespace {

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Stop:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

void setInformativeText(QMessageBox& box, const Message& message) {
    if (!message.path.isEmpty()) {
        // Qt creates the informative label only once a text is set, so this has to come before the
        // search for it.
        box.setInformativeText(informativeRichText(message));
        // A wrapping label is laid out narrower than its widest line, which would cut the
        // path; unwrapped, it makes the box as wide as the path.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setWordWrap(false);
    } else if (!message.informativeText.isEmpty())
        box.setInformativeText(message.informativeText);
}

// Blocks in an event loop of the box's own, so the program's timers and other events still run
// meanwhile. The result is the pressed button's StandardButton value.
int runBox(const Message& message, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton) {
    QMessageBox box(qtIcon(message.icon), message.title, message.text, buttons,
                    QApplication::activeWindow());
    box.setDefaultButton(defaultButton);
    setInformativeText(box, message);
    return box.exec();
}

QString caseInsensitivePattern(const QString& pattern) {
    if (pattern == QLatin1String("*.*"))
        return QStringLiteral("*");
    QString result;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        // Only characters with two cases become a bracket pair: "*.rep" turns into
        // "*.[rR][eE][pP]", the star and the dot staying as they are.
        if (lower != upper)
            result += QLatin1Char('[') + lower + upper + QLatin1Char(']');
        else
            result += c;
    }
    return result;
}

// Owns the open box on the caller's behalf. The pointer turns null when the box is deleted first,
// for instance together with its parent window, so it is not deleted twice.
class PendingBox final : public PendingMessage {
public:
    explicit PendingBox(QMessageBox* box)
        : box_(box) {}
    ~PendingBox() override {
        // Deferred deletion allows the handle to be dropped inside onCancel, while the box is
        // still emitting its signal.
        if (box_)
            box_->deleteLater();
    }

private:
    QPointer<QMessageBox> box_;
};

} // namespace

QString informativeRichText(const Message& message) {
    if (message.path.isEmpty())
        return {};
    QString html = QStringLiteral("<qt>");
    // Escaping comes before the line breaks are put in; the other way round, the break tags would
    // be escaped too and shown as text.
    if (!message.informativeText.isEmpty())
        html += message.informativeText.toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                QStringLiteral("<br>")) +
                QStringLiteral("<br>");
    // Japanese text may break between any two characters, a name's as well; the path is held
    // together on its line, and the box grows to show it whole.
    html += QStringLiteral("<nobr>") + message.path.toHtmlEscaped() + QStringLiteral("</nobr>");
    return html + QStringLiteral("</qt>");
}

QString nameFilterFor(const FileFilter& filter) {
    QStringList patterns;
    for (const QString& pattern : filter.patterns)
        patterns << caseInsensitivePattern(pattern);
    // Qt reads the patterns from the parentheses, separated by spaces: "Report" with "*.rep" and
    // "*.*" gives "Report (*.[rR][eE][pP] *)".
    return filter.description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

void QtPrompter::inform(const Message& message) {
    runBox(message, QMessageBox::Ok, QMessageBox::Ok);
}

std::unique_ptr<PendingMessage> QtPrompter::showCancellable(const Message& message,
                                                            std::function<void()> onCancel) {
    auto* box = new QMessageBox(qtIcon(message.icon), message.title, message.text,
                                QMessageBox::Cancel, QApplication::activeWindow());
    setInformativeText(*box, message);
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    box->setWindowModality(Qt::WindowModal);
    // Closing the box with the window's close button or Escape cancels as well.
    QObject::connect(box, &QMessageBox::finished, box, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
    // Returns at once; onCancel runs later, from the event loop. The caller has to keep the
    // returned handle for as long as the box should stay.
    box->open();
    return std::make_unique<PendingBox>(box);
}

Answer QtPrompter::ask(const Message& message, Answer defaultAnswer) {
    const auto chosen = runBox(message, QMessageBox::Yes | QMessageBox::No,
                               defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    // Escape counts as No, since Qt takes the only button with the No role as the escape button.
    return chosen == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Answer QtPrompter::askToRetry(const Message& message) {
    const auto chosen =
        runBox(message, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
    return chosen == QMessageBox::Retry ? Answer::Retry : Answer::Cancel;
}

void prepareOpenFileDialog(QFileDialog& dialog, const OpenFileRequest& request) {
    dialog.setWindowTitle(request.title);
    dialog.setDirectory(request.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const FileFilter& filter : request.filters)
        filters << nameFilterFor(filter);
    dialog.setNameFilters(filters);
    // An index outside the list, such as -1 or 2 with two filters, leaves the dialog's own choice
    // of filter.
    if (request.selectedFilter >= 0 && request.selectedFilter < filters.size())
        dialog.selectNameFilter(filters.at(request.selectedFilter));
}

std::optional<QString> QtPrompter::chooseOpenFile(const OpenFileRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    prepareOpenFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace platform
