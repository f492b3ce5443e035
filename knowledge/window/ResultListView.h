#pragma once

#include <QTreeView>

namespace knowledge {

// The result list's view. Sizing a column to its contents measures the rows in sight, as a tree
// view does, but lays out only the texts that could be the widest: an answer runs to hundreds
// of characters, and laying out every one in sight took longer than the search itself.
class ResultListView final : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    int sizeHintForColumn(int column) const override;
};

} // namespace knowledge
