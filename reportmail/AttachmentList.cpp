#include "reportmail/AttachmentList.h"

#include <QDir>
#include <algorithm>

namespace reportmail {

void AttachmentList::add(const QString& path) {
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const Attachment& item) { return item.path == path; });
    if (found != items_.end()) {
        selected_ = static_cast<int>(found - items_.begin());
        return;
    }
    items_.push_back({QDir::toNativeSeparators(path), path});
    selected_ = size() - 1;
}

bool AttachmentList::remove(const QString& currentText) {
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const Attachment& item) {
        return item.display == currentText;
    });
    if (found == items_.end())
        return false;
    items_.erase(found);
    selected_ = items_.empty() ? -1 : 0;
    return true;
}

void AttachmentList::select(int index) {
    // Any index outside 0 to size - 1 becomes -1, so currentText never looks up a missing item.
    selected_ = index >= 0 && index < size() ? index : -1;
}

void AttachmentList::clear() {
    items_.clear();
    selected_ = -1;
}

QString AttachmentList::currentText() const {
    return selected_ >= 0 ? items_.at(static_cast<size_t>(selected_)).display : QString();
}

QStringList AttachmentList::displayTexts() const {
    QStringList texts;
    for (const Attachment& item : items_)
        texts << item.display;
    return texts;
}

QStringList AttachmentList::paths() const {
    QStringList result;
    for (const Attachment& item : items_)
        result << item.path;
    return result;
}

QString attachmentCountText(int count) {
    return count > 0 ? QString::number(count) : QString();
}

} // namespace reportmail
