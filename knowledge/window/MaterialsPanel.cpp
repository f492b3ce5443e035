/*
 * Shows the attached paths of the selected result row in a tree widget and writes edits back to
 * that row through ResultList. The row's text is the source: toggling and adding refill the widget
 * from it first, while removal rebuilds the text from the widget's remaining items. Changing
 * commands stop while the window is busy. User messages and the file dialog go through the
 * prompter, opening through the opener.
 */
#include "knowledge/window/MaterialsPanel.h"

#include "knowledge/KnowledgeMessages.h"
#include "knowledge/MaterialsText.h"

#include <QDir>
#include <QKeyEvent>
#include <QTreeWidget>

namespace knowledge {

namespace {

// The file dialog may leave the process in the folder the user browsed to; every way out of
// 追加資料 puts the remembered directory back.
class CurrentDirectoryKept {
public:
    CurrentDirectoryKept()
        : remembered_(QDir::currentPath()) {}
    ~CurrentDirectoryKept() { QDir::setCurrent(remembered_); }
    CurrentDirectoryKept(const CurrentDirectoryKept&) = delete;
    CurrentDirectoryKept& operator=(const CurrentDirectoryKept&) = delete;

private:
    QString remembered_;
};

platform::OpenFileRequest materialFileRequest() {
    platform::OpenFileRequest request;
    request.title = QStringLiteral("追加添付資料");
    request.initialFolder = QDir::rootPath();
    request.filters = {{QStringLiteral("*.*"), {QStringLiteral("*.*")}}};
    // A typed path that does not exist can come back from the dialog; addFile does not check for
    // the file either.
    request.mustExist = false;
    return request;
}

} // namespace

MaterialsPanel::MaterialsPanel(QTreeWidget* list, ResultList& results, platform::Prompter& prompter,
                               platform::FileOpener& opener, std::function<bool()> isBusy)
    : QObject(list)
    , list_(list)
    , results_(results)
    , prompter_(prompter)
    , opener_(opener)
    , isBusy_(std::move(isBusy)) {
    list_->installEventFilter(this);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &MaterialsPanel::openSelected);
}

bool MaterialsPanel::eventFilter(QObject* watched, QEvent* event) {
    // Delete is consumed even when nothing gets removed, so the tree never handles that key
    // itself.
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Only an empty result list produces a message; a busy window, no selection or an unread row ends
// the command silently.
std::optional<int> MaterialsPanel::rowToActOn() {
    if (isBusy_())
        return std::nullopt;
    if (results_.rowCount() == 0) {
        prompter_.inform(warning(text::NoRows));
        return std::nullopt;
    }
    // A row whose entry is still being read has no working copy yet (the window is busy then).
    const auto selected = results_.selectedRow();
    if (!selected || !results_.row(*selected))
        return std::nullopt;
    return selected;
}

void MaterialsPanel::fillFromWorkingCopy(int row) {
    list_->clear();
    for (const QString& path : MaterialsOpener::listed(results_.row(row).value_or(Entry{})))
        list_->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
}

QStringList MaterialsPanel::listedPaths() const {
    QStringList paths;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        paths << list_->topLevelItem(i)->text(0);
    return paths;
}

void MaterialsPanel::toggle() {
    const auto row = rowToActOn();
    if (!row)
        return;
    if (list_->isVisible()) {
        list_->hide();
        return;
    }
    fillFromWorkingCopy(*row);
    // The widget has been refilled by now, so when the row has no materials it stays hidden and
    // empty rather than holding another row's paths.
    if (!results_.row(*row).value_or(Entry{}).資料.isEmpty()) {
        list_->show();
        return;
    }
    prompter_.inform(warning(text::NoMaterials));
}

void MaterialsPanel::addFile() {
    const auto row = rowToActOn();
    if (!row)
        return;
    // Declared before the dialog opens, so its destructor runs on each return below.
    CurrentDirectoryKept directory;
    const auto chosen = prompter_.chooseOpenFile(materialFileRequest());
    if (!chosen || chosen->isEmpty()) {
        prompter_.inform(warning(text::MaterialCancelled));
        return;
    }
    if (!fitsMaterialsText(*chosen)) {
        prompter_.inform(warning(text::MaterialHasLineBreak));
        return;
    }
    // The widget may still hold paths from an earlier row; without this refill the duplicate check
    // would compare against those.
    fillFromWorkingCopy(*row);
    // Paths differing only in case count as different: with "A.txt" listed, "a.txt" is still
    // added.
    if (listedPaths().contains(*chosen, Qt::CaseSensitive)) {
        prompter_.inform(warning(text::MaterialAlreadyAdded));
        return;
    }
    list_->addTopLevelItem(new QTreeWidgetItem(QStringList{*chosen}));
    results_.setMaterials(*row, appendMaterial(results_.row(*row).value_or(Entry{}).資料, *chosen));
    list_->show();
}

void MaterialsPanel::openSelected() {
    const auto items = list_->selectedItems();
    if (items.isEmpty())
        return;
    opener_.open(items.constFirst()->text(0));
}

void MaterialsPanel::removeSelected() {
    if (isBusy_())
        return;
    const auto row = results_.selectedRow();
    const auto items = list_->selectedItems();
    if (!row || items.isEmpty())
        return;
    // Deleting an item also takes it out of the tree, so this must precede listedPaths(): with A,
    // B, C listed and B selected, A and C are written back.
    delete items.constFirst();
    results_.setMaterials(*row, joinMaterials(listedPaths()));
}

void MaterialsPanel::hide() {
    list_->hide();
}

} // namespace knowledge
