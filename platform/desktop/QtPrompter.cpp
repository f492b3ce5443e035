/*
 * Carries out the Prompter's requests with Qt dialogs. The plain questions and notices share one
 * helper that blocks in the box's own event loop until the user answers, then translate the button
 * into an Answer. The cancellable message instead opens its box and returns at once with a handle
 * whose lifetime controls the box. The file dialog is set up by a separate function, which turns
 * the request's filters into Qt's filter syntax.
 */
#include "platform/desktop/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace platform {

namespace {

// There is no default label, so a compiler that checks enum switches can point out a new
// MessageIcon that has no case here.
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

// Returns the pressed button's StandardButton value as an int, which callers compare with the
// buttons they offered.
int runBox(const Message& message, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton) {
    QMessageBox box(qtIcon(message.icon), message.title, message.text, buttons,
                    QApplication::activeWindow());
    box.setDefaultButton(defaultButton);
    if (!message.informativeText.isEmpty())
        box.setInformativeText(message.informativeText);
    return box.exec();
}

// Gives each letter a set of both its cases: "*.rep" becomes "*.[rR][eE][pP]". Characters without
// case, such as "*", "." and digits, pass through unchanged.
QString caseInsensitivePattern(const QString& pattern) {
    if (pattern == QLatin1String("*.*"))
        return QStringLiteral("*");
    QString result;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        if (lower != upper)
            result += QLatin1Char('[') + lower + upper + QLatin1Char(']');
        else
            result += c;
    }
    return result;
}

// Owns the box on behalf of the caller of showCancellable. The box may also have a parent window
// that deletes it first; the QPointer is then null and the destructor does nothing.
class PendingBox final : public PendingMessage {
public:
    explicit PendingBox(QMessageBox* box)
        : box_(box) {}
    // Deletion is deferred because the handle may be dropped inside onCancel, while the box is
    // still emitting its signal.
    ~PendingBox() override {
        if (box_)
            box_->deleteLater();
    }

private:
    QPointer<QMessageBox> box_;
};

} // namespace

// The description "Reports" with the pattern "*.rep" gives "Reports (*.[rR][eE][pP])"; several
// patterns are separated by spaces, as Qt expects.
QString nameFilterFor(const FileFilter& filter) {
    QStringList patterns;
    for (const QString& pattern : filter.patterns)
        patterns << caseInsensitivePattern(pattern);
    return filter.description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

void QtPrompter::inform(const Message& message) {
    runBox(message, QMessageBox::Ok, QMessageBox::Ok);
}

// The caller must keep the returned handle for as long as the message should stay, since
// destroying it removes the box.
std::unique_ptr<PendingMessage> QtPrompter::showCancellable(const Message& message,
                                                            std::function<void()> onCancel) {
    auto* box = new QMessageBox(qtIcon(message.icon), message.title, message.text,
                                QMessageBox::Cancel, QApplication::activeWindow());
    if (!message.informativeText.isEmpty())
        box->setInformativeText(message.informativeText);
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    box->setWindowModality(Qt::WindowModal);
    // Closing the box with the window's close button or Escape cancels as well.
    QObject::connect(box, &QMessageBox::finished, box, [onCancel = std::move(onCancel)] {
        // Calling an empty std::function would throw, so a caller may pass none.
        if (onCancel)
            onCancel();
    });
    box->open();
    return std::make_unique<PendingBox>(box);
}

Answer QtPrompter::ask(const Message& message, Answer defaultAnswer) {
    const auto chosen = runBox(message, QMessageBox::Yes | QMessageBox::No,
                               defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    // Escape counts as the No button in a Yes/No box, so dismissing the question answers No
    // whatever the default is.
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
    // `filters` keeps the order of `request.filters`, so the zero-based index fits both. An index
    // out of range, such as -1, leaves the dialog's own choice.
    if (request.selectedFilter >= 0 && request.selectedFilter < filters.size())
        dialog.selectNameFilter(filters.at(request.selectedFilter));
}

// Gives nullopt when the user cancels or nothing is selected. Both file modes in use allow one
// file at most, so the first entry is the whole selection.
std::optional<QString> QtPrompter::chooseOpenFile(const OpenFileRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    prepareOpenFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace platform
