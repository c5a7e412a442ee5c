/*
 * Checks the small card that shows a thumbnail and its date above a point: its place, its text, a
 * missing picture and the fade. The fixture writes a real picture into a temporary folder before
 * each test, which then calls showAtGlobal and inspects the widgets inside the card. These are
 * found by object name, so renaming one in the popup breaks the tests.
 */
#include "player/dialogs/PreviewPopup.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PreviewPopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Much wider than the card's picture area, so that the picture has to be stretched to fill
        // it.
        QImage picture(640, 120, QImage::Format_RGB32);
        picture.fill(Qt::red);
        thumb = dir.path() + "/1_7_20250619_091625-thumb.jpg";
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its picture.
        ASSERT_TRUE(picture.save(thumb));
    }

    QLabel *label(const char *name) { return popup.findChild<QLabel *>(name); }
    // Reads the effect on the picture by property name, which is the value the fade moves.
    double opacity() { return label("previewImage")->graphicsEffect()->property("opacity").toDouble(); }
    QPropertyAnimation *fade() { return popup.findChild<QPropertyAnimation *>(); }

    QTemporaryDir dir;
    QString thumb;
    PreviewPopup popup;
};

// The card stands centred above the point, its bottom 20 pixels above it,
// also where that puts it partly off the screen.
TEST_F(PreviewPopupTest, CardStandsAboveThePointWithoutClamping)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The centre, where the card fits, then two points near opposite corners, where it would have
    // to be shifted if it were kept on the screen.
    const QPoint points[] = {screen.center(), {screen.left() + 10, screen.top() + 50},
                             {screen.right() - 5, screen.bottom()}};
    for (const QPoint &p : points) {
        SCOPED_TRACE(p.x());
        popup.showAtGlobal(p.x(), p.y(), thumb, "20250619091625");
        EXPECT_TRUE(popup.isVisible());
        EXPECT_EQ(popup.size(), QSize(280, 210));
        // Half the width of 280 is 140; the height of 210 plus the gap of 20 is 230.
        EXPECT_EQ(popup.pos(), QPoint(p.x() - 140, p.y() - 230));
    }
    popup.showAtGlobal(screen.left() + 10, screen.top() + 50, thumb);
    // Spelled out for the corner: 10 - 140 = -130 and 50 - 230 = -180, both outside the screen.
    EXPECT_EQ(popup.pos(), QPoint(screen.left() - 130, screen.top() - 180));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::ToolTip));
    // Together with the tooltip flag this lets the card appear without taking the focus from the
    // player.
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(popup.findChild<QFrame *>("popupFrame")->geometry(), QRect(0, 0, 280, 210));
    popup.hidePopup();
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(PreviewPopupTest, DateTextIsReformattedOtherTextKept)
{
    popup.showAtGlobal(400, 400, thumb, "20250619091625");
    EXPECT_EQ(label("previewText")->text(), "2025-06-19 09:16:25");
    // An empty text leaves the previous date standing instead of clearing it.
    popup.showAtGlobal(400, 400, thumb, QString());
    EXPECT_EQ(label("previewText")->text(), "2025-06-19 09:16:25");
    // Three texts that are not a date: words, one digit too few (13 instead of 14), and fourteen
    // digits with a month 13.
    for (const char *text : {"Alarme porte", "2025061909162", "20251319091625"}) {
        popup.showAtGlobal(400, 400, thumb, text);
        EXPECT_EQ(label("previewText")->text(), text);
    }
}

// A missing thumbnail leaves the picture area empty but the card and its
// date still show; the picture otherwise fills the label whatever its shape.
TEST_F(PreviewPopupTest, MissingThumbnailStillShowsTheDate)
{
    testsupport::LogCapture log;
    popup.showAtGlobal(400, 400, dir.path() + "/absent.jpg", "20250619091625");
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(label("previewImage")->pixmap().isNull());
    EXPECT_EQ(label("previewText")->text(), "2025-06-19 09:16:25");
    EXPECT_TRUE(log.has("[PreviewPopup] Image non chargée:"));

    popup.showAtGlobal(400, 400, thumb, "20250619091625");
    EXPECT_FALSE(label("previewImage")->pixmap().isNull());
    EXPECT_TRUE(label("previewImage")->hasScaledContents());
}

TEST_F(PreviewPopupTest, EachShowRestartsTheFade)
{
    popup.showAtGlobal(400, 400, thumb, "20250619091625");
    EXPECT_EQ(fade()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade()->duration(), 200);
    // Read straight after the call, before the event loop can carry the animation to its end.
    EXPECT_LT(opacity(), 1.0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fade()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_DOUBLE_EQ(opacity(), 1.0);

    // The card is still visible here, so the fade restarts on each call and not only when the card
    // was hidden.
    popup.showAtGlobal(420, 400, thumb, "20250619091625");
    EXPECT_EQ(fade()->state(), QAbstractAnimation::Running);
    EXPECT_LT(opacity(), 1.0);
    // The exact comparison works because an animation ends on its end value itself, not on a
    // rounded step near it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return opacity() == 1.0; }));
}

} // namespace
