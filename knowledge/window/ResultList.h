#pragma once

#include "knowledge/Entry.h"
#include "knowledge/search/ResultListModel.h"

#include <QObject>
#include <optional>
#include <vector>

class QTreeView;

namespace knowledge {

// The operations that the knowledge window's commands use on the result list 一覧: the
// selected row, a row by position, the row count, selecting, appending and removing. Rows are
// counted from 0.
class ResultList final : public QObject {
    Q_OBJECT
public:
    explicit ResultList(QTreeView* view);

    ResultListModel& model() { return model_; }

    int rowCount() const { return model_.rowCount(); }
    std::optional<int> selectedRow() const;
    // nullopt for a server's hit whose entry has not been read yet.
    std::optional<Entry> row(int position) const { return model_.entry(position); }
    std::int64_t key(int position) const { return model_.key(position); }
    std::optional<Entry> selectedEntry() const;

    // Returns the rows that were listed.
    ResultListModel::Rows replaceAll(SearchResult result);
    void clear() { replaceAll({}); }
    // Appends a row and selects it in place of the selected one; no scroll, no focus change.
    void append(Entry entry);
    void remove(int position);
    void select(int position);
    void setMaterials(int position, const QString& materials) {
        model_.setMaterials(position, materials);
    }

    // Sizes the number and answer columns to their header and the rows in sight (the number
    // column also to the last row's number).
    void autoSizeColumns();

Q_SIGNALS:
    // The user made a row the selected one (a click, or the keyboard).
    void rowChosenByUser();
    // Rows of these keys left the list: another desk deleted their entries before they were
    // read (the selection goes with a selected one, as after a delete).
    void entriesGone(const std::vector<std::int64_t>& keys);

private:
    void removeGone(const std::vector<std::int64_t>& keys);

    QTreeView* view_;
    ResultListModel model_;
    bool selectingInCode_ = false;
};

} // namespace knowledge
