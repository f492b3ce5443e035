#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace reportmail {

// One file to attach. Linux file names are case-sensitive, so an upper-cased path would name
// another file or none: the list shows each path as the file system spells it, and only the
// category ticks judge its upper case (categoryOf).
struct Attachment {
    QString display; // the text of the `添付` item: the path with the platform's separators
    QString path;    // the file itself

    bool operator==(const Attachment&) const = default;
};

// The items of the drop-down list `添付`, in order, with the selected one.
class AttachmentList {
public:
    // Adds the file at `path`. A file listed already is not added again (paths that differ in
    // letter case name different files); either way it becomes the selected item.
    void add(const QString& path);

    // `削除`: removes the first item whose display text equals `currentText` (the text the list
    // shows). The first remaining item becomes the selected one. With no equal item nothing
    // changes; false then.
    bool remove(const QString& currentText);

    // The user picked an item in the drop-down list; -1 for none.
    void select(int index);
    void clear();

    const std::vector<Attachment>& items() const { return items_; }
    int size() const { return static_cast<int>(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    int selectedIndex() const { return selected_; }
    QString currentText() const;
    QStringList displayTexts() const;
    // The files the senders attach, in list order.
    QStringList paths() const;

private:
    std::vector<Attachment> items_;
    int selected_ = -1;
};

// The caption of `添付数`: the count formatted "###", no leading zeros and empty for none.
QString attachmentCountText(int count);

} // namespace reportmail
