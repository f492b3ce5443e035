#pragma once

#include <QString>
#include <array>

namespace knowledge {

// What the keyword row of the knowledge window holds.
struct SearchInput {
    std::array<QString, 3> keywords; // KeyWord(0) to KeyWord(2), as typed
    std::array<bool, 2> andChosen{}; // AND条件(0), AND条件(1): joins keyword 2 and keyword 3
};

} // namespace knowledge
