#include "knowledge/window/ResultList.h"

#include <QHeaderView>
#include <QTreeView>
#include <set>

namespace knowledge {

ResultList::ResultList(QTreeView* view)
    : QObject(view)
    , view_(view) {
    view_->setModel(&model_);
    connect(view_, &QTreeView::clicked, this, [this] { Q_EMIT rowChosenByUser(); });
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!selectingInCode_)
            Q_EMIT rowChosenByUser();
    });
    connect(&model_, &ResultListModel::entriesGone, this, &ResultList::removeGone);
}

void ResultList::removeGone(const std::vector<std::int64_t>& keys) {
    const std::set<std::int64_t> gone(keys.begin(), keys.end());
    const auto selected = selectedRow();
    const bool selectedGone =
        selected && gone.count(model_.key(*selected)) > 0 && !model_.entry(*selected);
    selectingInCode_ = true;
    // A row of such a key that was read before (a row added since) stays.
    for (int row = rowCount() - 1; row >= 0; --row)
        if (gone.count(model_.key(row)) > 0 && !model_.entry(row))
            model_.remove(row);
    if (selectedGone)
        view_->selectionModel()->clear();
    selectingInCode_ = false;
    Q_EMIT entriesGone(keys);
}

std::optional<int> ResultList::selectedRow() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.constFirst().row();
}

std::optional<Entry> ResultList::selectedEntry() const {
    const auto selected = selectedRow();
    if (!selected)
        return std::nullopt;
    return model_.entry(*selected);
}

ResultListModel::Rows ResultList::replaceAll(SearchResult result) {
    selectingInCode_ = true;
    ResultListModel::Rows old = model_.replaceAll(std::move(result));
    selectingInCode_ = false;
    return old;
}

void ResultList::append(Entry entry) {
    model_.append(std::move(entry));
    select(rowCount() - 1);
}

void ResultList::remove(int position) {
    selectingInCode_ = true;
    model_.remove(position);
    // The list selects no row by itself after a removal: the commands decide what comes next.
    view_->selectionModel()->clear();
    selectingInCode_ = false;
}

void ResultList::select(int position) {
    selectingInCode_ = true;
    view_->selectionModel()->setCurrentIndex(
        model_.index(position, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selectingInCode_ = false;
}

void ResultList::autoSizeColumns() {
    view_->resizeColumnToContents(ResultListModel::NumberColumn);
    // The rows are in key order: the last holds the longest number, which the rows in sight
    // alone would leave cut once the list is scrolled to its end.
    if (const int last = rowCount() - 1; last >= 0) {
        const int width =
            view_->sizeHintForIndex(model_.index(last, ResultListModel::NumberColumn)).width();
        if (width > view_->columnWidth(ResultListModel::NumberColumn))
            view_->setColumnWidth(ResultListModel::NumberColumn, width);
    }
    view_->resizeColumnToContents(ResultListModel::AnswerColumn);
}

} // namespace knowledge
