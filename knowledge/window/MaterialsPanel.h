#pragma once

#include "knowledge/MaterialsOpener.h"
#include "knowledge/window/ResultList.h"
#include "platform/system/FileOpener.h"
#include "platform/system/Prompter.h"

#include <QObject>
#include <functional>

class QTreeWidget;

namespace knowledge {

// The materials list 資料 of the knowledge window: a view of the selected result row's working
// copy of its materials. Every change goes straight back into that row; nothing is stored until
// 書換 or 追加.
class MaterialsPanel final : public QObject {
    Q_OBJECT
public:
    MaterialsPanel(QTreeWidget* list, ResultList& results, platform::Prompter& prompter,
                   platform::FileOpener& opener, std::function<bool()> isBusy);

    void toggle();         // 添付資料
    void addFile();        // 追加資料
    void openSelected();   // double click on the list
    void removeSelected(); // the Delete key on the list
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Rows listed but none selected: the commands have no entry to act on.
    std::optional<int> rowToActOn();
    void fillFromWorkingCopy(int row);
    QStringList listedPaths() const;

    QTreeWidget* list_;
    ResultList& results_;
    platform::Prompter& prompter_;
    MaterialsOpener opener_;
    std::function<bool()> isBusy_;
};

} // namespace knowledge
