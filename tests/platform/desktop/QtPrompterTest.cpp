#include "platform/desktop/QtPrompter.h"

#include <gtest/gtest.h>

using platform::nameFilterFor;

TEST(QtPrompter, FiltersMatchEveryFileAndIgnoreLetterCase) {
    // "*.*" means every file, also one without a dot; letters match either case, as on the
    // platform the filters were written for.
    EXPECT_EQ(nameFilterFor({QStringLiteral("*.*"), {QStringLiteral("*.*")}}),
              QStringLiteral("*.* (*)"));
    EXPECT_EQ(nameFilterFor({QStringLiteral("印刷ファイル(*.REP)"), {QStringLiteral("*.rep")}}),
              QStringLiteral("印刷ファイル(*.REP) (*.[rR][eE][pP])"));
    EXPECT_EQ(nameFilterFor({QStringLiteral("二つ"), {QStringLiteral("a?.txt"), QStringLiteral("*.1")}}),
              QStringLiteral("二つ ([aA]?.[tT][xX][tT] *.1)"));
}
