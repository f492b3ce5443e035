// The screen copy through the desktop portal, against a fake portal on this program's own session
// bus: the picture it answers with is the copy; a refusal, a failure or silence is an error.
#include "platform/desktop/PortalScreenCapture.h"

#include "ScreenTestPictures.h"
#include "platform/desktop/SessionScreenCapture.h"
#include "portal/FakePortal.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using platform::PortalCaptureFailure;

// RGB32 is fixed here because QImage equality also compares the pixel format. The tests convert
// the captured picture the same way before comparing, and since PNG is lossless they can ask for
// exact equality, with no colour tolerance.
QImage knownPicture() {
    return screentest::quadrantImage(QSize(320, 200)).convertToFormat(QImage::Format_RGB32);
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty tmp, an
// empty Pictures and a freshly written known.png. A fatal failure in SetUp skips the test body.
class PortalCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("tmp")));
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("Pictures")));
        ASSERT_TRUE(knownPicture().save(png(), "PNG"));
    }

    // Kept beside tmp and Pictures, not inside them, so the source picture never counts when a
    // test looks at what those two folders hold.
    QString png() const { return root_.file(QStringLiteral("known.png")); }
    QString tmp() const { return root_.file(QStringLiteral("tmp")); }
    QString pictures() const { return root_.file(QStringLiteral("Pictures")); }

    // Each call builds its own PortalScreenCapture, so nothing carries over between two copies in
    // one test. Only tmp() is passed as a folder, never pictures(); the tests on deleting and
    // keeping the picture rest on that difference.
    platform::Result<QImage> capture(int timeoutMs = 20'000) {
        platform::PortalScreenCapture portal({{tmp()}, timeoutMs});
        return portal.captureWholeScreen();
    }

    testsupport::TestFolder root_;
};

} // namespace

TEST_F(PortalCapture, ThePortalsPictureIsTheCopyAndItsTemporaryFileIsDeleted) {
    testsupport::FakePortal portal({QStringLiteral("picture"), png(), tmp()});
    ASSERT_TRUE(portal.startError().isEmpty()) << portal.startError().toStdString();

    const auto picture = capture();
    ASSERT_TRUE(picture) << picture.error().message.toStdString();
    EXPECT_EQ(picture->convertToFormat(QImage::Format_RGB32), knownPicture());
    EXPECT_TRUE(QDir(tmp()).isEmpty()) << "the portal's temporary picture is deleted";

    // One request for the whole screen, answered on the path the program listened on.
    const auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 1);
    const QJsonObject options = calls[0][QStringLiteral("options")].toObject();
    // The default of true makes a missing option fail as well: the request has to say
    // "interactive": false outright.
    EXPECT_FALSE(options[QStringLiteral("interactive")].toBool(true));
    const QString token = options[QStringLiteral("handle_token")].toString();
    EXPECT_FALSE(token.isEmpty());
    // The slash makes the token match the whole last element of the path; a longer element that
    // merely ends in the token would not pass.
    EXPECT_TRUE(calls[0][QStringLiteral("path")].toString().endsWith(QLatin1Char('/') + token));

    // A second copy asks again with a fresh token.
    ASSERT_TRUE(capture());
    ASSERT_EQ(portal.calls().size(), 2);
    // The fake's list still holds the first call, so the second copy is at index 1.
    EXPECT_NE(
        portal.calls()[1][QStringLiteral("options")].toObject()[QStringLiteral("handle_token")],
        token);
}

TEST_F(PortalCapture, APictureTheDesktopSavedForTheUserIsKept) {
    // Same answer as in the test above, but placed in pictures(), which capture() does not pass
    // on. The one file counted at the end is therefore the portal's picture, still there after the
    // copy.
    testsupport::FakePortal portal({QStringLiteral("picture"), png(), pictures()});
    ASSERT_TRUE(portal.startError().isEmpty()) << portal.startError().toStdString();

    const auto picture = capture();
    ASSERT_TRUE(picture) << picture.error().message.toStdString();
    EXPECT_EQ(picture->convertToFormat(QImage::Format_RGB32), knownPicture());
    EXPECT_EQ(QDir(pictures()).entryList(QDir::Files).size(), 1);
}

TEST_F(PortalCapture, ARefusalAFailureOrNoPictureIsAnError) {
    struct Case {
        const char* what;
        QStringList answer;
        // The words handed to the fake portal: what it should do, then any arguments, such as
        // "uri" and the address to answer with.
        PortalCaptureFailure failure;
        const char* messagePart;
    };
    const std::vector<Case> cases = {
        {"refused", {"refuse"}, PortalCaptureFailure::Refused, "許可されませんでした"},
        {"failed", {"fail"}, PortalCaptureFailure::PortalFailed, "失敗しました"},
        {"not a file",
         {"uri", "https://example.com/shot.png"},
         PortalCaptureFailure::UnreadablePicture,
         "画像のファイルがありません"},
        {"a file that is gone",
         {"uri", "file:///nonexistent/kwib-shot.png"},
         PortalCaptureFailure::UnreadablePicture,
         "/nonexistent/kwib-shot.png"},
    };
    for (const auto& c : cases) {
        // Lives for one round only, so each case meets a new portal with its own answer.
        testsupport::FakePortal portal(c.answer);
        ASSERT_TRUE(portal.startError().isEmpty())
            << c.what << ": " << portal.startError().toStdString();
        const auto picture = capture();
        ASSERT_FALSE(picture) << c.what;
        EXPECT_EQ(picture.error().code, static_cast<int>(c.failure)) << c.what;
        // Every failure opens with the same sentence; messagePart then checks the detail that
        // tells the cases apart.
        EXPECT_TRUE(
            picture.error().message.startsWith(QStringLiteral("画面のコピーを取れませんでした。")))
            << c.what;
        EXPECT_TRUE(picture.error().message.contains(QString::fromUtf8(c.messagePart)))
            << c.what << ": " << picture.error().message.toStdString();
    }
}

TEST_F(PortalCapture, APortalThatNeverAnswersTimesOutAndNoPortalAtAllFailsAtOnce) {
    {
        // The inner block ends this portal's life before the second capture, which needs a bus
        // without one.
        testsupport::FakePortal portal({QStringLiteral("silent")});
        ASSERT_TRUE(portal.startError().isEmpty()) << portal.startError().toStdString();
        QElapsedTimer timer;
        timer.start();
        const auto picture = capture(300);
        ASSERT_FALSE(picture);
        EXPECT_EQ(picture.error().code, static_cast<int>(PortalCaptureFailure::NoAnswer));
        // Well above the 300 ms asked for, to allow for a slow machine, yet below the 20 s
        // default, so a capture that ignored its timeout would fail here.
        EXPECT_LT(timer.elapsed(), 10'000);
    }
    // Nothing owns the portal's name on this bus (and it starts no service of its own).
    const auto picture = capture();
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().code, static_cast<int>(PortalCaptureFailure::NoPortal));
}

TEST(ScreenCaptureRoute, ThePortalWhereTheGrabCannotSeeOtherWindows) {
    using platform::ScreenCaptureRoute;
    struct Case {
        const char* platform;
        const char* sessionType;
        bool waylandDisplay;
        ScreenCaptureRoute route;
    };
    // The rows pair up to isolate one input at a time. "xcb" with an empty session type goes from
    // DisplayGrab to Portal when waylandDisplay turns true; "Wayland" without a display shows that
    // the session type is enough by itself, whatever its case; "offscreen" keeps the grab although
    // both other inputs point to Wayland.
    const std::vector<Case> cases = {
        {"xcb", "x11", false, ScreenCaptureRoute::DisplayGrab},
        {"xcb", "", false, ScreenCaptureRoute::DisplayGrab}, // a bare X server (Xvfb)
        {"wayland", "wayland", true, ScreenCaptureRoute::Portal},
        {"wayland-egl", "", true, ScreenCaptureRoute::Portal},
        {"xcb", "wayland", true, ScreenCaptureRoute::Portal}, // XWayland sees only X11 programs
        {"xcb", "", true, ScreenCaptureRoute::Portal},
        {"xcb", "Wayland", false, ScreenCaptureRoute::Portal},
        {"offscreen", "wayland", true,
         ScreenCaptureRoute::DisplayGrab}, // which says it has no screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            platform::screenCaptureRoute(QString::fromUtf8(c.platform),
                                         {QString::fromUtf8(c.sessionType), c.waylandDisplay}),
            c.route)
            << c.platform << " " << c.sessionType << " " << c.waylandDisplay;
}
