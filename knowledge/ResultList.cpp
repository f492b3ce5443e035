/*
 * Connects the result list's view to its model and tells the user's choice of a row apart from
 * selections made by the program. Methods that change the selection in code set selectingInCode_
 * around the change, and the current-row handler stays silent while it is set.
 */
#include "ResultList.h"

#include <QHeaderView>
#include <QTreeView>

namespace knowledge {

ResultList::ResultList(QTreeView* view)
    : QObject(view)
    , view_(view) {
    view_->setModel(&model_);
    // A click on the row that is already current changes no current row, so clicks are listened to
    // as well.
    connect(view_, &QTreeView::clicked, this, [this] { Q_EMIT rowChosenByUser(); });
    // The selection model exists only once setModel() has run, so this connection has to come
    // after it.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!selectingInCode_)
            Q_EMIT rowChosenByUser();
    });
}

std::optional<int> ResultList::selectedRow() const {
    // selectedRows() counts only rows selected across all columns, which is why select() passes
    // the Rows flag.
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
    // Removing the current row makes Qt move the current index to a neighbour, and clear() changes
    // it again; the flag covers both, so neither passes for a choice by the user.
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
    view_->resizeColumnToContents(ResultListModel::AnswerColumn);
}

} // namespace knowledge
