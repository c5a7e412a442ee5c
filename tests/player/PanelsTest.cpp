// The alarm and marker pages of the side panel: cards and rows from the
// real controller on a generated export, clicks that play from their time,
// the arrow that opens the full picture, odd items and the scroll bar.
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/ControllerStandIn.h"
#include "tests/player/PlayerRig.h"
#include "tests/player/QmlScene.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testsupport::QmlScene;

// Both pages stand side by side, 320 pixels each, which is why the scenes load them at 640 by 560.
// Each takes its controller from the context name videoController, so that name has to be set in
// the engine before the load.
constexpr const char *kPages = "Row {\n"
                               "  AlarmsPanel { objectName: \"alarms\"; width: 320; height: 560; videoWidget: videoController }\n"
                               "  MarkersPanel { objectName: \"markers\"; width: 320; height: 560; videoWidget: videoController }\n"
                               "}";

// The offset is in widget pixels from the item's centre. A null item fails the test but returns
// only from this helper, so the caller goes on.
void click(QmlScene &scene, QQuickItem *item, QPoint offset = {})
{
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(item) + offset);
}

// A delegate once its view has laid it out.
QQuickItem *laidOut(QmlScene &scene, const QString &name)
{
    QQuickItem *found = nullptr;
    // Each try assigns found anew, so after a timeout the result is null and callers have to check
    // it.
    testsupport::waitUntil([&] { return (found = scene.item(name)) != nullptr; });
    return found;
}

// A missing child gives an empty string, so a comparison with the expected text fails instead of
// crashing.
QString textOf(QQuickItem *row, const char *name)
{
    QQuickItem *item = testsupport::findItem(row, name);
    return item ? item->property("text").toString() : QString();
}

class PanelsScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex().ok) << ex().error.toStdString();
        // The export's ok flag is asserted before this, because day() takes the first entry of a
        // list that a failed export may leave empty.
        ASSERT_TRUE(rig.openDay(ex(), day().date));
        rig.expose(scene.engine());
        ASSERT_TRUE(scene.load(kPages, QSize(640, 560))) << scene.errors().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
        rig.controller.set_selected_camera("Entrée");
        rig.controller.pause_button();
    }
    static const testsupport::SampleExport &ex() { return testsupport::sharedSampleExport({"--alarms", "4"}); }
    static const testsupport::SampleDay &day() { return ex().days[0]; }
    QQuickItem *card(int i) { return laidOut(scene, "alarmCard_" + QString::number(i)); }
    // Polls the controller's clock until it is within a second of the wanted time of day, on
    // either side.
    bool reaches(int ms)
    {
        return testsupport::waitUntil(
            [&] { return std::abs(rig.controller.get_current_read_time_is_ms() - ms) <= 1000; });
    }

    // Members are destroyed in reverse order, so the scene and its QML items go before the
    // controller they are bound to.
    testsupport::PlayerRig rig;
    QmlScene scene;
};

TEST_F(PanelsScene, AlarmCardsPlayFromTheirTimeAndOpenTheirPicture)
{
    QList<testsupport::SampleAlarm> alarms;
    QList<int> times;
    for (const testsupport::SampleRecording &r : day().recordingsOf(1))
        for (const testsupport::SampleAlarm &a : r.alarms) {
            // The two lists run in parallel: times[i] is the time of day of alarms[i]. A recording
            // that starts at 10:00:00 (36000000 ms) with an alarm at second 20 gives 36020000.
            alarms << a;
            times << r.startMsOfDay + a.second * 1000;
        }
    ASSERT_GE(alarms.size(), 2);
    QQuickItem *list = scene.item("alarmList");
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->property("count").toInt() == alarms.size(); }))
        << list->property("count").toInt();

    // The cards come in the order of their pictures' names, which is time order.
    QQuickItem *first = card(0);
    ASSERT_NE(first, nullptr);
    const QString when = QTime::fromMSecsSinceStartOfDay(times[0]).toString("HH:mm:ss");
    EXPECT_EQ(textOf(first, "alarmTime"), when);
    EXPECT_EQ(textOf(first, "alarmDate"), day().date);
    EXPECT_EQ(first->width(), list->width() - 8);
    // The card keeps 16:9 after the 8 pixels taken off the list's width: a list 320 wide gives a
    // card of 312 by 175.5.
    EXPECT_NEAR(first->height(), first->width() * 9 / 16, 0.01);
    QTest::qWait(300); // the thumbnails load asynchronously; the grab is for a person to look at
    scene.screenshot("alarms_page");

    // Twenty pixels above the middle, the click hits the card itself and plays; the alarmDownload
    // item has its own action, tried below.
    click(scene, first, QPoint(0, -20));
    EXPECT_TRUE(reaches(times[0]));
    rig.controller.pause_button();
    const auto marker = rig.shown();
    ASSERT_TRUE(marker);
    // The tolerance of 25 frames is one second of a 25 fps recording, in line with the second that
    // reaches() allows.
    EXPECT_NEAR(marker->frame, alarms[0].frame, 25);

    // Capturing starts only after the card was played, so the line found below comes from the
    // click on alarmDownload.
    testsupport::LogCapture log;
    click(scene, testsupport::findItem(first, "alarmDownload"));
    EXPECT_TRUE(log.has("open alarm popup :: " + alarms[0].picture)) << log.lines().join("\n").toStdString();
}

TEST_F(PanelsScene, MarkerRowsPlayFromTheirTimeAndFollowOnlyTheController)
{
    QStringList stamps;
    for (const QJsonObject &tag : day().tags)
        if (tag.value("tag_cam_id").toInt() == 1)
            stamps << tag.value("tag_datetime").toString();
    QQuickItem *list = scene.item("markerList");
    // With no markers both counts would agree at 0; the check for a null row then ends the test
    // before stamps[0] is read.
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->property("count").toInt() == stamps.size(); }));
    QQuickItem *row = laidOut(scene, "markerRow_0");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(textOf(row, "markerText"), "Marqueur 1 - Passage signalé près de l'accès — Entrée");
    // The stamp is yyyyMMddHHmmss, so the time starts at character 8: 20240315100030 reads as
    // 10:00:30.
    EXPECT_EQ(textOf(row, "markerTime"), stamps[0].mid(8, 2) + ":" + stamps[0].mid(10, 2) + ":" + stamps[0].mid(12, 2));
    scene.screenshot("markers_page");

    click(scene, row);
    EXPECT_TRUE(reaches(QTime::fromString(stamps[0].mid(8), "HHmmss").msecsSinceStartOfDay()));
    rig.controller.pause_button();

    // The shared marker list does not move the page; a new camera does.
    QQmlExpression clear(scene.engine().rootContext(), scene.root(), "AppState.currentMarkers = []");
    // The evaluation is synchronous, so the count can be compared at once, without waiting.
    clear.evaluate();
    EXPECT_EQ(list->property("count").toInt(), stamps.size());
    rig.controller.set_selected_camera("Quai n°2");
    // laidOut waits for a row to exist, not for its text, so the new camera's text has to be there
    // as soon as the row is found.
    EXPECT_EQ(textOf(laidOut(scene, "markerRow_0"), "markerText"),
              "Marqueur 1 - Passage signalé près de l'accès — Quai n°2");
}

// Odd items and many of them, on a stand-in.
class PanelsEdges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A thumbnail in a folder whose path needs escaping in a URL.
        const QString folder = dir.path() + "/Été #2 à voir";
        // Unescaped, the "#" would start a URL's fragment and cut the path short.
        ASSERT_TRUE(QDir().mkpath(folder));
        thumbnail = folder + "/1_7_20240315_100020-thumb.jpg";
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(QColor("#3070C0"));
        ASSERT_TRUE(picture.save(thumbnail));
        scene.engine().rootContext()->setContextProperty("videoController", &standIn);
    }
    // The item carries the same file as a plain path and as an escaped URL, so a test can tell
    // which form reaches the controller.
    QVariantMap alarm(const QString &datetime) const
    {
        return {{"datetime", datetime},
                {"thumbnail", thumbnail},
                {"thumbnailUrl", QUrl::fromLocalFile(thumbnail).toString()},
                {"image", thumbnail},
                {"cameraId", "1"}};
    }
    void load()
    {
        ASSERT_TRUE(scene.load(kPages, QSize(640, 560))) << scene.errors().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
        emit standIn.dataChanged();
    }
    // An angle of 120 is one wheel notch, negative towards the end of the list. sendEvent delivers
    // before it returns, so callers can read the position straight away.
    void wheelOver(QQuickItem *item, int angle)
    {
        const QPoint at = scene.centreOf(item);
        QWheelEvent event(at, scene.widget().mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&scene.widget(), &event);
    }

    QTemporaryDir dir;
    QString thumbnail;
    // Declared before the scene so that it outlives the QML items that use it.
    ControllerStandIn standIn;
    QmlScene scene;
};

TEST_F(PanelsEdges, OddItemsAndTheirTexts)
{
    QVariantMap noThumbnail = alarm("20240315100100");
    noThumbnail.remove("thumbnail");
    // The item left out stands in the middle, so the one with the short stamp becomes alarmCard_1:
    // cards are numbered after the filtering.
    standIn.alarms = {alarm("20240315100020"), noThumbnail, alarm("2024031510")};
    // The first tag has no name and gets the default text; the second has no date and gives no
    // row.
    standIn.tags = {QVariantMap{{"tag_datetime", "20240315100030"}}, QVariantMap{{"tag_name", "sans date"}}};
    load();
    QQuickItem *alarms = scene.item("alarmList");
    EXPECT_EQ(alarms->property("count").toInt(), 2); // the one without thumbnail is left out
    QQuickItem *odd = laidOut(scene, "alarmCard_1");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(textOf(odd, "alarmDate"), "Invalid");
    EXPECT_EQ(textOf(odd, "alarmTime"), "Invalid");
    EXPECT_EQ(scene.item("markerList")->property("count").toInt(), 1);
    EXPECT_EQ(textOf(laidOut(scene, "markerRow_0"), "markerText"), "Marqueur - Marqueur standard");

    // The thumbnail under blanks, accents and "#" is shown.
    QQuickItem *picture = nullptr;
    for (QQuickItem *child : laidOut(scene, "alarmCard_0")->childItems())
        if (child->inherits("QQuickImage"))
            picture = child;
    ASSERT_NE(picture, nullptr);
    // Status 1 is Image.Ready; a URL that could not be loaded would end in another status.
    EXPECT_TRUE(testsupport::waitUntil([&] { return picture->property("status").toInt() == 1; }))
        << picture->property("source").toString().toStdString();
    scene.screenshot("alarms_odd_items");

    // Clicks go to the controller with the item's own texts.
    click(scene, laidOut(scene, "alarmCard_0"), QPoint(0, -20));
    click(scene, testsupport::findItem(laidOut(scene, "alarmCard_0"), "alarmDownload"));
    click(scene, laidOut(scene, "markerRow_0"));
    // Comparing the whole list also shows that each click makes exactly one call: the one on
    // alarmDownload does not play the card as well.
    EXPECT_EQ(standIn.calls, (QStringList{"timestamp 20240315100020", "open " + thumbnail, "timestamp 20240315100030"}));
}

TEST_F(PanelsEdges, TheScrollBarShowsOnlyWhenTheListOverflows)
{
    standIn.alarms = {alarm("20240315100020")};
    load();
    QQuickItem *bar = scene.item("alarmScrollBar");
    EXPECT_FALSE(bar->isVisible());

    // Padding to two digits keeps the stamp at 14 characters: i = 7 gives 20240315100107.
    for (int i = 0; i < 12; ++i)
        standIn.alarms << alarm(QString("202403151001%1").arg(i, 2, 10, QChar('0')));
    for (int i = 0; i < 12; ++i)
        standIn.tags << QVariantMap{{"tag_datetime", QString("202403151002%1").arg(i, 2, 10, QChar('0'))}};
    emit standIn.dataChanged();
    QQuickItem *list = scene.item("alarmList");
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->isVisible() && bar->opacity() == 1.0; }));
    EXPECT_TRUE(scene.item("markerScrollBar")->isVisible());

    // The wheel over the track scrolls 60 pixels a step, never past the ends.
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->property("contentHeight").toDouble() > 1000; }));
    wheelOver(bar, -120);
    EXPECT_EQ(list->property("contentY").toDouble(), 60);
    wheelOver(bar, 120);
    // The first step back returns from 60 to 0; this second one has nowhere to go and must leave
    // the list at 0.
    wheelOver(bar, 120);
    EXPECT_EQ(list->property("contentY").toDouble(), 0);

    // Dragging the thumb scrolls the list in proportion.
    QQuickItem *thumb = testsupport::findItem(bar, "scrollThumb");
    ASSERT_NE(thumb, nullptr);
    // Taken before the press, because the thumb moves during the drag and its centre with it.
    const QPoint from = scene.centreOf(thumb);
    QTest::mousePress(&scene.widget(), Qt::LeftButton, {}, from);
    for (int dy = 20; dy <= 100; dy += 20)
        QTest::mouseMove(&scene.widget(), from + QPoint(0, dy));
    QTest::mouseRelease(&scene.widget(), Qt::LeftButton, {}, from + QPoint(0, 100));
    const double contentHeight = list->property("contentHeight").toDouble();
    // A thumb moved 100 pixels along a track 560 high scrolls 100/560 of the content: 400 pixels
    // if the content is 2240 high.
    EXPECT_NEAR(list->property("contentY").toDouble(), 100.0 / bar->height() * contentHeight, 1.0);
    const double bottom = contentHeight - list->height();
    // Forty steps of 60 ask for 2400 pixels, more than is left below, so the list has to stop at
    // the bottom.
    for (int i = 0; i < 40; ++i)
        wheelOver(bar, -120);
    EXPECT_NEAR(list->property("contentY").toDouble(), bottom, 1.0);
    scene.screenshot("alarms_scrolled");
}

} // namespace
