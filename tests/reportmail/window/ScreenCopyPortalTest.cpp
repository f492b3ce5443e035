// The screen copy category on a Wayland desktop, where the copy comes from the desktop portal:
// here a fake portal on the test's own session bus, which answers with a known picture or
// refuses.
#include "ReportWindowFixture.h"
#include "platform/desktop/PortalScreenCapture.h"
#include "portal/FakePortal.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

using namespace reportmailtest;

namespace {

// Four flat quarters: large flat areas keep their colour through JPEG's loss.
const std::array<QColor, 4> kQuarters = {QColor(220, 30, 40), QColor(30, 180, 60),
                                         QColor(40, 60, 210), QColor(240, 220, 120)};

// Column is i % 2 and row is i / 2, so colours 0 and 1 fill the top half and 2 and 3 the bottom.
// Colour 2, for example, starts at (0, 200). The test below uses the same arithmetic to find its
// sample points.
QImage quarteredPicture() {
    QImage picture(640, 400, QImage::Format_RGB32);
    QPainter painter(&picture);
    for (int i = 0; i < 4; ++i)
        painter.fillRect((i % 2) * 320, (i / 2) * 200, 320, 200, kQuarters[std::size_t(i)]);
    return picture;
}

// Runs the report window with the portal capture in place of the fixture's fake screen; the rest
// of the fixture stays as it is.
class PortalScreenCopy : public ReportWindowTest {
protected:
    void SetUp() override {
        ReportWindowTest::SetUp();
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("portal")));
        ASSERT_TRUE(quarteredPicture().save(png(), "PNG"));
        // Must happen before openWindow, which dereferences capture_ while it builds the window's
        // services.
        capture_ = &portal_;
    }
    QString png() const { return root_.file(QStringLiteral("known.png")); }
    QString portalFolder() const { return root_.file(QStringLiteral("portal")); }
    // The fixture's computer is called desk-pc.example, and the file name is expected to carry
    // only the part before the dot.
    QString screenCopyFile() const {
        return QDir(folder("TMP")).filePath(QStringLiteral("画面コピー_desk-pc.jpg"));
    }

    // The initialiser may call portalFolder because root_ belongs to the base class and is already
    // built. This member dies before the base's window_, so it matters that TearDown resets the
    // window first.
    platform::PortalScreenCapture portal_{{{portalFolder()}, 20'000}};
};

} // namespace

TEST_F(PortalScreenCopy, TheJpegWrittenShowsThePortalsPicture) {
    testsupport::FakePortal portal({QStringLiteral("picture"), png(), portalFolder()});
    ASSERT_TRUE(portal.startError().isEmpty()) << portal.startError().toStdString();
    // An empty list still writes a file holding one CR LF, so the window finds its settings file.
    writeSettings({});
    openWindow();
    clickBox("画面");

    expectNoMessages();
    QImageReader reader(screenCopyFile());
    // The .jpg suffix alone does not prove the encoding, so the reader is asked what the file
    // holds.
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage written = reader.read();
    // Fatal on a wrong size, because the sample points below are only valid inside a 640 by 400
    // picture.
    ASSERT_EQ(written.size(), QSize(640, 400)) << reader.errorString().toStdString();
    for (int i = 0; i < 4; ++i) {
        // Samples the middle of a quarter, away from the borders where JPEG mixes neighbouring
        // colours. Quarter 3 is read at (480, 300).
        const QColor got = written.pixelColor((i % 2) * 320 + 160, (i / 2) * 200 + 100);
        const QColor& want = kQuarters[std::size_t(i)];
        EXPECT_NEAR(got.red(), want.red(), 12) << "quarter " << i;
        EXPECT_NEAR(got.green(), want.green(), 12) << "quarter " << i;
        EXPECT_NEAR(got.blue(), want.blue(), 12) << "quarter " << i;
    }
    EXPECT_EQ(listed(), QStringList{screenCopyFile()});
    EXPECT_TRUE(box("画面")->isChecked());
    EXPECT_TRUE(QDir(portalFolder()).isEmpty()) << "the portal's own file is deleted";
    // One click leads to one request to the portal.
    EXPECT_EQ(portal.calls().size(), 1);
}

TEST_F(PortalScreenCopy, ARefusingPortalWarnsAndListsNothing) {
    testsupport::FakePortal portal({QStringLiteral("refuse")});
    ASSERT_TRUE(portal.startError().isEmpty()) << portal.startError().toStdString();
    writeSettings({});
    openWindow();
    clickBox("画面");

    const auto messages = prompter_.takeMessages();
    // Fatal on another count, since the lines below read the first message.
    ASSERT_EQ(messages.size(), 1u);
    // The headline is the same as for any other failed capture; only the informative text says
    // that permission was refused.
    EXPECT_EQ(messages[0].text, QStringLiteral("画面をコピーできませんでした。"));
    EXPECT_TRUE(messages[0].informativeText.contains(QStringLiteral("許可されませんでした")))
        << messages[0].informativeText.toStdString();
    EXPECT_TRUE(listed().isEmpty());
    // The click itself would leave the box ticked, so the window has to take the tick back when
    // nothing was attached.
    EXPECT_FALSE(box("画面")->isChecked());
    EXPECT_FALSE(QFileInfo::exists(screenCopyFile()));
    EXPECT_TRUE(window_->isVisible()) << "the window comes back after the refusal";
}
