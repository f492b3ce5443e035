#pragma once

#include <QString>
#include <cstdint>

namespace knowledge {

// One row of T_Kwib as the program holds it: a NULL column reads as the empty text.
struct Entry {
    std::int64_t 連番 = 0;
    QString 質問;
    QString 回答;
    QString 資料; // materials: full paths joined by CR LF
};

inline bool operator==(const Entry& a, const Entry& b) {
    return a.連番 == b.連番 && a.質問 == b.質問 && a.回答 == b.回答 && a.資料 == b.資料;
}

} // namespace knowledge
