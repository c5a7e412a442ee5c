// The timeline scene: its arithmetic as tables, then the whole strip under
// the video view with the real controller on a generated export, driven by
// real mouse and wheel events.
#include "tests/common/LogCapture.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"
#include "tests/player/PlayerRig.h"
#include "tests/player/QmlScene.h"
#include "tools/SampleMarker.h"

#include <QJSValue>
#include <QJsonObject>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testsupport::QmlScene;

constexpr double kDay = 86400000.0;

// Calls a function of the timeline's arithmetic.
class TimelineMath
{
public:
    TimelineMath()
    {
        EXPECT_TRUE(scene.load("import \"qrc:/qml/Vedavaza/PlayerMirevo/TimelineMath.js\" as TM\n"
                               "Item { function call(name, args) { return TM[name].apply(null, args) } }"))
            << scene.errors().toStdString();
    }
    QVariant operator()(const char *name, const QVariantList &args)
    {
        QVariant result;
        QMetaObject::invokeMethod(scene.root(), "call", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, QString(name)),
                                  Q_ARG(QVariant, QVariant(args)));
        if (result.metaType() == QMetaType::fromType<QJSValue>())
            return result.value<QJSValue>().toVariant();
        return result;
    }
    double number(const char *name, const QVariantList &args) { return (*this)(name, args).toDouble(); }

    QmlScene scene;
};

TEST(Timeline, PositionsAndTimes)
{
    TimelineMath tm;
    struct Row
    {
        const char *name;
        double x, w, zoom, offset, ms;
    };
    const Row toMs[] = {
        {"left edge", 0, 1000, 1, 0, 0},
        {"left of the day", -50, 1000, 1, 0, 0},
        {"middle", 500, 1000, 1, 0, 43200000},
        {"right end is the day's last millisecond", 1000, 1000, 1, 0, kDay - 1},
        {"past the right end", 1200, 1000, 1, 0, kDay - 1},
        {"zoomed and shifted", 0, 1000, 4, -1000, 21600000},
        {"no width", 10, 0, 1, 0, 0},
    };
    for (const Row &row : toMs)
        EXPECT_EQ(tm.number("xToMs", {row.x, row.w, row.zoom, row.offset}), row.ms) << row.name;
    EXPECT_DOUBLE_EQ(tm.number("msToX", {21600000, 1000, 4, -1000}), 0);
    EXPECT_EQ(tm("hhmmss", {kDay - 1}).toString(), "23:59:59");
    EXPECT_EQ(tm("hhmmss", {0}).toString(), "00:00:00");
    EXPECT_EQ(tm.number("itemTimeMs", {"20250619091625"}), 33385000);

    struct Bound
    {
        const char *name;
        double offset, zoom, expected;
    };
    const Bound bounds[] = {
        {"positive offset", 30, 2, 0},
        {"past the day's end", -1500, 2, -1000},
        {"inside", -400, 2, -400},
        {"zoom 1 keeps 0", -10, 1, 0},
    };
    for (const Bound &row : bounds)
        EXPECT_EQ(tm.number("clampOffset", {row.offset, 1000, row.zoom}), row.expected) << row.name;
}

TEST(Timeline, RulerWheelFitAndPreviews)
{
    TimelineMath tm;
    struct Step
    {
        const char *name;
        double w, zoom, step;
    };
    const Step steps[] = {
        {"whole day on 1240 pixels", 1240, 1, 7200000},
        {"zoom 10", 1240, 10, 600000},
        {"zoom 100", 1240, 100, 60000},
        {"narrow bar", 80, 1, 86400000},
        {"no width", 0, 1, 3600000},
    };
    for (const Step &row : steps)
        EXPECT_EQ(tm.number("rulerStep", {row.w, row.zoom, 80}), row.step) << row.name;
    const QVariantMap ticks = tm("visibleTicks", {3600000, 1000, 2, -500, -80, 1000}).toMap();
    EXPECT_EQ(ticks.value("total").toInt(), 24);
    EXPECT_EQ(ticks.value("first").toInt(), 6);  // 06:00 stands at 0
    EXPECT_EQ(ticks.value("count").toInt(), 13); // 06:00 to 18:00

    // Zoom-in slows down near 100: at 50 a full step multiplies by about
    // 1 + 0.3 x 0.25.
    const double n = 49.0 / 99.0;
    EXPECT_NEAR(tm.number("wheelZoom", {50, 240}), 50 * (1 + 0.3 * (1 - n) * (1 - n)), 1e-9);
    EXPECT_NEAR(tm.number("wheelZoom", {1, 120}), 1.24, 1e-9);
    EXPECT_NEAR(tm.number("wheelZoom", {2, -120}), 2 / 1.24, 1e-9);
    EXPECT_EQ(tm.number("wheelZoom", {100, 120}), 100);
    EXPECT_EQ(tm.number("wheelZoom", {1, -120}), 1);
    EXPECT_EQ(tm.number("wheelZoom", {1.2, -600}), 1);
    // The day fraction under the mouse stays there.
    EXPECT_DOUBLE_EQ(tm.number("offsetAround", {250, 1000, 1, 2, 0}), -250);

    const QVariantMap fit = tm("fitToSpan", {36000000, 39600000, 1000}).toMap();
    EXPECT_NEAR(fit.value("zoom").toDouble(), kDay / (1.1 * 3600000), 1e-9);
    EXPECT_NEAR(tm.number("msToX", {37800000, 1000, fit.value("zoom"), fit.value("offset")}), 500, 1e-6);
    EXPECT_EQ(tm("fitToSpan", {36000000, 36000600, 1000}).toMap().value("zoom").toDouble(), 100); // capped
    EXPECT_TRUE(tm("fitToSpan", {36000000, 36000000, 1000}).isNull());

    const QVariantList times{0, 60000, 120000, 120000, 600000};
    struct Near
    {
        const char *name;
        double t;
        int index;
    };
    const Near nearest[] = {
        {"exact", 60000, 1},
        {"tie goes to the earlier", 30000, 0},
        {"equal times give the first", 120000, 2},
        {"a minute away is too far", 360000, -1},
        {"just under a minute", 540001, 4},
    };
    for (const Near &row : nearest)
        EXPECT_EQ(tm.number("nearestPreview", {QVariant(times), row.t}), row.index) << row.name;

    // Touching minutes are drawn as one rectangle; a gap keeps them apart.
    const auto seg = [](int start, int end) { return QVariant(QVariantMap{{"start", start}, {"end", end}}); };
    const QVariantList runs =
        tm("mergedRuns", {QVariant(QVariantList{seg(0, 60000), seg(60000, 120000), seg(180000, 240000)})}).toList();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].toMap().value("end").toInt(), 120000);
    EXPECT_EQ(runs[1].toMap().value("start").toInt(), 180000);

    // One preview, or all at one time, gives a strip without slots.
    EXPECT_EQ(tm("previewSlotRange", {36000000, 36000000, 60000, 0, kDay, 1000}).toMap().value("count").toInt(), 0);
    const QVariantMap range = tm("previewSlotRange", {0, 600000, 60000, 150000, 300000, 1000}).toMap();
    EXPECT_EQ(range.value("first").toInt(), 2); // the slot at 120000 reaches into the range
    EXPECT_EQ(range.value("count").toInt(), 4); // 120000 to 300000
}

// Before any day is chosen the strip is an empty bar: no segments, ticks or
// pictures, a click asks nothing the controller can play, and the scene
// writes no warning.
TEST(TimelineEmpty, AnEmptyDayShowsAnEmptyBar)
{
    testsupport::LogCapture log;
    testsupport::PlayerRig rig;
    QmlScene scene;
    rig.expose(scene.engine());
    ASSERT_TRUE(scene.load("TimelineView {}", QSize(1250, 250))) << scene.errors().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
    QQuickItem *timeline = scene.item("timeline");
    EXPECT_TRUE(timeline->property("videoSegments").toList().isEmpty());
    EXPECT_TRUE(timeline->property("alarms").toList().isEmpty());
    EXPECT_FALSE(scene.item("previewStrip")->isVisible());
    QQuickItem *bar = scene.item("timelineBar");
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(bar));
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.has("read from empty timestamp"); }));
    EXPECT_EQ(rig.controller.play_state(), 0);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("[Timeline] Erreur") || line.contains("qml:") || line.contains("TypeError"))
            << line.toStdString();
}

// The strip under the video view with the real controller.
class TimelineScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex().ok) << ex().error.toStdString();
        ASSERT_TRUE(rig.openDay(ex(), day().date));
        rig.expose(scene.engine());
        ASSERT_TRUE(scene.load("TimelineView {}", QSize(1250, 250))) << scene.errors().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
        timeline = scene.item("timeline");
        ASSERT_NE(timeline, nullptr);
        QSignalSpy data(&rig.controller, &VEDavazaInferfaceController::dataChanged);
        rig.controller.set_selected_camera("Entrée");
        ASSERT_EQ(rig.controller.camera_id(), 1);
        ASSERT_EQ(data.size(), 1);
        rig.controller.pause_button();
    }
    static const testsupport::SampleExport &ex() { return testsupport::sharedSampleExport(); }
    static const testsupport::SampleDay &day() { return ex().days[0]; }

    double number(const char *name) const { return timeline->property(name).toDouble(); }
    double msToX(double ms) const
    {
        return ms / kDay * timeline->width() * number("zoomFactor") + number("timelineOffsetX");
    }
    // A point on the bar at the time, in the widget's coordinates.
    QPoint barPoint(double ms) const
    {
        QQuickItem *bar = scene.item("timelineBar");
        return bar->mapToScene(QPointF(msToX(ms), bar->height() / 2)).toPoint();
    }
    void wheel(QPoint at, int angle)
    {
        QWheelEvent event(at, scene.widget().mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&scene.widget(), &event);
    }
    // The time the timeline reads under a point of the widget.
    int msAt(QPoint at) const
    {
        QVariant ms;
        const double x = timeline->mapFromScene(QPointF(at)).x();
        QMetaObject::invokeMethod(timeline, "xToMs", Q_RETURN_ARG(QVariant, ms), Q_ARG(QVariant, x));
        return ms.toInt();
    }
    // A person's double click: QTest's own sends the double-click event
    // alone and leaves the button down.
    void doubleClick(QPoint at)
    {
        QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(&scene.widget(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(&scene.widget(), Qt::LeftButton, {}, at);
    }
    // A move without buttons, straight to the widget: QTest moves the
    // system cursor instead, which the offscreen platform does not pass on.
    void hover(QPoint at)
    {
        QTest::mouseMove(&scene.widget(), at + QPoint(1, 0));
        QTest::mouseMove(&scene.widget(), at);
    }
    void waitForReadTime(int ms)
    {
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return std::abs(rig.controller.get_current_read_time_is_ms() - ms) <= 1000;
        })) << rig.controller.get_current_read_time_is_ms();
    }

    testsupport::PlayerRig rig;
    QmlScene scene;
    QQuickItem *timeline = nullptr;
};

TEST_F(TimelineScene, SegmentsTicksAndPreviewsOfTheDay)
{
    const QList<testsupport::SampleRecording> recordings = day().recordingsOf(1);
    const QVariantList segments = timeline->property("videoSegments").toList();
    ASSERT_EQ(segments.size(), recordings.size());
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        EXPECT_EQ(segments[i].toMap().value("start").toInt(), recordings[i].startMsOfDay);
        EXPECT_EQ(segments[i].toMap().value("end").toInt(), recordings[i].startMsOfDay + 60000);
    }

    // Alarm and marker ticks at the ground truth's times.
    const testsupport::SampleAlarm &alarm = recordings[0].alarms[0];
    const QString alarmTime = QDateTime::fromString(recordings[0].start, "yyyyMMddHHmmsszzz")
                                  .addSecs(alarm.second)
                                  .toString("yyyyMMddHHmmss");
    QQuickItem *alarmTick = scene.item("alarmTick_" + alarmTime);
    ASSERT_NE(alarmTick, nullptr) << alarmTime.toStdString();
    const double alarmMs = recordings[0].startMsOfDay + alarm.second * 1000;
    EXPECT_NEAR(alarmTick->x(), msToX(alarmMs) - 3, 0.01);
    QString tagTime;
    for (const QJsonObject &tag : day().tags)
        if (tag.value("tag_cam_id").toInt() == 1)
            tagTime = tag.value("tag_datetime").toString();
    QQuickItem *markerTick = scene.item("markerTick_" + tagTime);
    ASSERT_NE(markerTick, nullptr) << tagTime.toStdString();
    EXPECT_NEAR(markerTick->x(), msToX(QTime::fromString(tagTime.mid(8), "HHmmss").msecsSinceStartOfDay()) - 3, 0.01);
    // Ticks rest above the preview strip.
    QQuickItem *strip = scene.item("previewStrip");
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(alarmTick->y() + alarmTick->height(), strip->y() - 3);

    // Zoomed on the day's previews, every slot shows the picture of its minute.
    wheel(barPoint(recordings[0].startMsOfDay), 120);
    doubleClick(barPoint(recordings[0].startMsOfDay));
    EXPECT_EQ(number("zoomFactor"), 100);
    QList<QQuickItem *> slotItems;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        slotItems = testsupport::findItems(strip, "previewSlot");
        return !slotItems.isEmpty();
    }));
    for (QQuickItem *slot : slotItems) {
        const QString url = slot->property("url").toString();
        if (url.isEmpty())
            continue;
        EXPECT_TRUE(QFileInfo::exists(QUrl(url).toLocalFile())) << url.toStdString();
        EXPECT_TRUE(url.startsWith("file:///") && !url.startsWith("file:////")) << url.toStdString();
    }
    EXPECT_LT(slotItems.size(), 20); // only the visible range and its margins
    QTest::qWait(400); // the pictures fade in over 250 ms; the grab is for a person to look at
    scene.screenshot("timeline_zoomed_on_previews");
}

TEST_F(TimelineScene, AClickPlaysFromItsTimeAndTheCursorFollows)
{
    const testsupport::SampleRecording first = day().recordingsOf(1)[0];
    EXPECT_FALSE(scene.item("timelineCursor")->isVisible());
    // Fitted to the day's previews one pixel is well under a second.
    doubleClick(barPoint(first.startMsOfDay));
    ASSERT_EQ(number("zoomFactor"), 100);
    const QPoint at = barPoint(first.startMsOfDay + 10000);
    const int target = msAt(at);
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, at);
    waitForReadTime(target);
    rig.controller.pause_button();
    QQuickItem *cursor = scene.item("timelineCursor");
    EXPECT_TRUE(cursor->isVisible());
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return std::abs(cursor->x() + 1.5 - msToX(rig.controller.get_current_read_time_is_ms())) < 0.5;
    }));
    const auto marker = rig.shown();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->file, first.fileNumber);
    EXPECT_NEAR(marker->frame, (target - first.startMsOfDay) / 40, 30);
    scene.screenshot("timeline_after_click");
}

TEST_F(TimelineScene, DragZoomFitAndReset)
{
    testsupport::LogCapture log;
    const int middle = 10 * 3600000;
    // At zoom 1 a press starts no drag and the click is still taken.
    QTest::mousePress(&scene.widget(), Qt::LeftButton, {}, barPoint(middle));
    QTest::mouseMove(&scene.widget(), barPoint(middle) + QPoint(40, 0));
    QTest::mouseRelease(&scene.widget(), Qt::LeftButton, {}, barPoint(middle) + QPoint(40, 0));
    EXPECT_EQ(number("timelineOffsetX"), 0);

    // Zoom in around the mouse: the time under it stays there.
    const QPoint at = barPoint(middle);
    for (int i = 0; i < 6; ++i)
        wheel(at, 120);
    EXPECT_GT(number("zoomFactor"), 3);
    EXPECT_NEAR(msToX(middle), timeline->mapFromScene(at).x(), 1.5);

    // A drag moves the day and its click is dropped.
    const double before = number("timelineOffsetX");
    QTest::mousePress(&scene.widget(), Qt::LeftButton, {}, at);
    for (int dx = 20; dx <= 100; dx += 20)
        QTest::mouseMove(&scene.widget(), at + QPoint(dx, 0));
    QTest::mouseRelease(&scene.widget(), Qt::LeftButton, {}, at + QPoint(100, 0));
    EXPECT_NEAR(number("timelineOffsetX"), before + 100, 0.01);
    EXPECT_TRUE(timeline->property("dragMoved").toBool());
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.has("[Timeline] Clic ignoré (drag détecté)"); }));

    // Small moves do not mark the press: the release seeks.
    const int target = day().recordingsOf(1)[1].startMsOfDay + 5000;
    const QPoint small = barPoint(target);
    QTest::mousePress(&scene.widget(), Qt::LeftButton, {}, small - QPoint(8, 0));
    for (int dx = 4; dx <= 8; dx += 4)
        QTest::mouseMove(&scene.widget(), small - QPoint(8, 0) + QPoint(dx, 0));
    const QPoint release = barPoint(target);
    QTest::mouseRelease(&scene.widget(), Qt::LeftButton, {}, release);
    EXPECT_FALSE(timeline->property("dragMoved").toBool());
    waitForReadTime(msAt(release));
    rig.controller.pause_button();

    // A double click only fits the view to the previews: no seek.
    log.clear();
    doubleClick(barPoint(middle));
    QObject *clickTimer = timeline->findChild<QObject *>("timelineClickTimer");
    ASSERT_NE(clickTimer, nullptr);
    EXPECT_FALSE(clickTimer->property("running").toBool());
    EXPECT_FALSE(log.has("create timestamp from ms"));
    const QList<testsupport::SampleRecording> recordings = day().recordingsOf(1);
    const double span = recordings.last().startMsOfDay - recordings.first().startMsOfDay;
    EXPECT_EQ(number("zoomFactor"), std::min(100.0, kDay / (1.1 * span)));
    EXPECT_NEAR(msToX((recordings.first().startMsOfDay + recordings.last().startMsOfDay) / 2.0), timeline->width() / 2,
                0.01);

    // The right button resets the zoom.
    QTest::mouseClick(&scene.widget(), Qt::RightButton, {}, barPoint(middle));
    EXPECT_EQ(number("zoomFactor"), 1);
    EXPECT_EQ(number("timelineOffsetX"), 0);
}

TEST_F(TimelineScene, HoverLabelAlarmPopupAndMarkerBubble)
{
    QQuickItem *label = scene.item("timelineHoverLabel");
    QQuickItem *bar = scene.item("timelineBar");
    const auto labelAt = [&](QPoint at) {
        hover(at);
        EXPECT_TRUE(testsupport::waitUntil([&] { return label->isVisible(); }));
        return label->property("text").toString();
    };
    EXPECT_EQ(labelAt(bar->mapToScene(QPointF(0, 5)).toPoint()), "00:00:00");
    const QPoint at = barPoint(36930000);
    EXPECT_EQ(labelAt(at), QTime::fromMSecsSinceStartOfDay(msAt(at)).toString("HH:mm:ss"));
    // At zoom 100 dragged to the day's end, the last pixel is within the
    // day's last second: it reads 23:59:59, not midnight again.
    doubleClick(barPoint(36000000));
    for (int drag = 0; drag < 70 && number("timelineOffsetX") > timeline->width() * -99; ++drag) {
        QTest::mousePress(&scene.widget(), Qt::LeftButton, {}, bar->mapToScene(QPointF(1200, 5)).toPoint());
        for (int x = 1100; x >= 0; x -= 100)
            QTest::mouseMove(&scene.widget(), bar->mapToScene(QPointF(x, 5)).toPoint());
        QTest::mouseRelease(&scene.widget(), Qt::LeftButton, {}, bar->mapToScene(QPointF(0, 5)).toPoint());
    }
    ASSERT_EQ(number("timelineOffsetX"), timeline->width() - 100 * timeline->width());
    EXPECT_EQ(labelAt(bar->mapToScene(QPointF(bar->width() - 1, 5)).toPoint()), "23:59:59");
    QTest::mouseClick(&scene.widget(), Qt::RightButton, {}, bar->mapToScene(QPointF(600, 5)).toPoint());
    ASSERT_EQ(number("zoomFactor"), 1);

    // Fitted to the previews, the alarm and the marker ten seconds later
    // stand apart.
    const testsupport::SampleRecording first = day().recordingsOf(1)[0];
    doubleClick(barPoint(first.startMsOfDay));
    const QString alarmTime = QDateTime::fromString(first.start, "yyyyMMddHHmmsszzz")
                                  .addSecs(first.alarms[0].second)
                                  .toString("yyyyMMddHHmmss");
    QQuickItem *alarm = scene.item("alarmTick_" + alarmTime);
    ASSERT_NE(alarm, nullptr);
    hover(scene.centreOf(alarm));
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.popup.isVisible(); }));
    EXPECT_EQ(timeline->property("currentThumbnailUrl").toString(), first.alarms[0].thumbnail);
    EXPECT_EQ(timeline->property("thumbnailDatetime").toString(), alarmTime);
    const QPoint global = scene.widget().mapToGlobal(scene.centreOf(alarm));
    EXPECT_NEAR(rig.popup.x(), global.x() - 140, 2);
    EXPECT_NEAR(rig.popup.y(), global.y() - 230, 2);
    QTest::qWait(250); // the picture fades in over 200 ms; the grab is for a person to look at
    rig.popup.grab().save(QString(VZ_BINARY_DIR) + "/tests/player/timeline_alarm_popup.png");
    hover(scene.centreOf(alarm) + QPoint(0, -60));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !rig.popup.isVisible(); }));

    // A click on the alarm plays from its time.
    QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(alarm));
    waitForReadTime(first.startMsOfDay + first.alarms[0].second * 1000);
    rig.controller.pause_button();

    QQuickItem *marker = nullptr;
    for (QQuickItem *tick : timeline->childItems())
        if (tick->objectName().startsWith("markerTick_"))
            marker = tick;
    ASSERT_NE(marker, nullptr);
    QQuickItem *bubble = testsupport::findItem(marker, "markerBubble");
    hover(scene.centreOf(marker));
    EXPECT_TRUE(testsupport::waitUntil([&] { return bubble->isVisible(); }))
        << scene.centreOf(marker).x() << " " << scene.centreOf(alarm).x() << " " << marker->objectName().toStdString();
    const QString expected = "Marqueur 1 - Passage signalé près de l'accès — Entrée";
    EXPECT_EQ(marker->property("bubbleText").toString(), expected);
    scene.screenshot("timeline_marker_bubble");
    hover(scene.centreOf(marker) + QPoint(0, -60));
    EXPECT_FALSE(bubble->isVisible());
}

// After a camera change every preview slot shows the new camera's picture
// of its time, at the whole day and zoomed on the previews: a slot whose
// time stays must not keep the other camera's picture.
TEST_F(TimelineScene, ANewCameraShowsItsOwnPreviews)
{
    QQuickItem *strip = scene.item("previewStrip");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !testsupport::findItems(strip, "previewSlot").isEmpty(); }));
    rig.controller.set_selected_camera("Quai n°2");
    ASSERT_EQ(rig.controller.camera_id(), 2);
    const QList<testsupport::SampleRecording> recordings = day().recordingsOf(2);
    // The slot's expected picture: the camera's preview nearest to its time,
    // within a minute.
    const auto expectedFor = [&](double t) -> const testsupport::SampleRecording * {
        const testsupport::SampleRecording *best = nullptr;
        for (const testsupport::SampleRecording &r : recordings)
            if (std::abs(r.startMsOfDay - t) < 60000 &&
                (!best || std::abs(r.startMsOfDay - t) < std::abs(best->startMsOfDay - t)))
                best = &r;
        return best;
    };
    const auto checkSlots = [&](const char *view) {
        QCoreApplication::processEvents();
        const QList<QQuickItem *> slotItems = testsupport::findItems(strip, "previewSlot");
        ASSERT_FALSE(slotItems.isEmpty()) << view;
        for (QQuickItem *slot : slotItems) {
            const double t = slot->property("t").toDouble();
            const QString file = QUrl(slot->property("url").toString()).toLocalFile();
            const testsupport::SampleRecording *expected = expectedFor(t);
            ASSERT_NE(expected, nullptr) << view << " " << t;
            EXPECT_EQ(file, expected->preview) << view << " slot at " << t;
            // The picture itself names its recording.
            const QImage picture = QImage(file).convertToFormat(QImage::Format_RGB32);
            const auto marker = samplemarker::decodeBgra(picture.constBits(), picture.width(), picture.height(),
                                                         int(picture.bytesPerLine()));
            ASSERT_TRUE(marker) << view << " " << file.toStdString();
            EXPECT_EQ(marker->file, expected->fileNumber) << view << " slot at " << t;
        }
    };
    checkSlots("whole day");
    doubleClick(barPoint(recordings.first().startMsOfDay));
    ASSERT_GT(number("zoomFactor"), 1);
    checkSlots("zoomed on the previews");
    QTest::qWait(400); // the pictures fade in over 250 ms; the grab is for a person to look at
    scene.screenshot("timeline_previews_after_camera_change");
}

TEST_F(TimelineScene, ANewCameraResetsTheView)
{
    wheel(barPoint(36000000), 120);
    ASSERT_GT(number("zoomFactor"), 1);
    rig.controller.set_ztstream_reader_read_ms(day().recordingsOf(1)[0].startMsOfDay + 2000);
    EXPECT_TRUE(testsupport::waitUntil([&] { return scene.item("timelineCursor")->isVisible(); }));
    rig.controller.set_selected_camera("Quai n°2");
    EXPECT_EQ(number("zoomFactor"), 1);
    EXPECT_FALSE(scene.item("timelineCursor")->isVisible());
    EXPECT_EQ(timeline->property("currentPosition").toDouble(), 0);
    EXPECT_EQ(timeline->property("videoSegments").toList().size(), day().recordingsOf(2).size());
}

} // namespace
