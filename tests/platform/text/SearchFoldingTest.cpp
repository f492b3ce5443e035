#include "platform/text/SearchFolding.h"

#include "support/FoldingCases.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string_view>

using platform::foldForSearch;

TEST(SearchFolding, FoldsTheTableOfForms) {
    for (const auto& c : testsupport::FoldingCases) {
        const QString input = QString::fromUtf16(c.input);
        const QString expected = QString::fromUtf16(c.folded);
        EXPECT_EQ(foldForSearch(input), expected) << c.why << ": " << input.toStdString();
        // The UTF-8 form the index folds stored texts with is the same rule.
        const QByteArray utf8 = input.toUtf8();
        EXPECT_EQ(foldForSearch(
                      std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))),
                  expected.toStdString())
            << c.why;
        EXPECT_EQ(foldForSearch(expected), expected) << "folding twice changes nothing: " << c.why;
    }
}

TEST(SearchFolding, AllFormsOfAWordFoldAlike) {
    const QStringList forms = {QStringLiteral("プリンター"), QStringLiteral("ﾌﾟﾘﾝﾀｰ"),
                               QStringLiteral("ぷりんたー"), QStringLiteral("プリンタ－")};
    // The last one ends in a full-width hyphen-minus, which is a plain "-", not "ー".
    EXPECT_EQ(foldForSearch(forms[0]), foldForSearch(forms[1]));
    EXPECT_EQ(foldForSearch(forms[0]), foldForSearch(forms[2]));
    EXPECT_NE(foldForSearch(forms[0]), foldForSearch(forms[3]));
}
