#include "reportmail/CategoryClick.h"

namespace reportmail {

CategoryClick categoryClick(const CategorySync& sync, bool tickedAfterClick) {
    if (sync.isOn())
        return {};
    return {true, !tickedAfterClick};
}

} // namespace reportmail
