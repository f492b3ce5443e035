#pragma once

#include <QString>
#include <cstdint>
#include <random>

namespace searchbench {

// Question-and-answer texts of the kind a support desk keeps: printers, screens, passwords,
// mail, networks and error codes, in kanji, kana and ASCII mixed, with CR LF line breaks in the
// answers. The same seed gives the same texts, so a cached store can be made again exactly.
class SupportDeskText {
public:
    explicit SupportDeskText(std::uint64_t seed)
        : random_(seed) {}

    // About 80 characters.
    QString question();
    // About 400 characters in a few paragraphs and numbered steps.
    QString answer();

private:
    int topic_ = 0; // the topic of the last question; the answer follows it
    std::mt19937_64 random_;
};

} // namespace searchbench
