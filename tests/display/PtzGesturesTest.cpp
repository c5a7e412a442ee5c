// The PTZ gestures' schedule on timers the test fires itself: the hold's
// pacing on the driver's answers, the stop and its ten retries, the wheel's
// block and the status line's three seconds, each exact to the millisecond.
#include "display/PtzGestures.h"
#include "display/DisplaySettings.h"
#include "ptz/NativePTZInterface.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Timers on a clock of their own that only advance() moves.
class ManualTimers : public PtzTimers
{
public:
    class Timer : public PtzTimers::Timer
    {
    public:
        explicit Timer(ManualTimers &owner) : m_owner(owner) {}
        // As QTimer: a running timer starts over with the new interval.
        void setInterval(int ms) override
        {
            interval = ms;
            if (isActive())
                start();
        }
        void setSingleShot(bool on) override { singleShot = on; }
        void start() override { due = m_owner.now + interval; }
        void start(int ms) override
        {
            interval = ms;
            start();
        }
        void stop() override { due = -1; }
        bool isActive() const override { return due >= 0; }

        int interval = 0;
        bool singleShot = false;
        int64_t due = -1;

    private:
        ManualTimers &m_owner;
    };

    std::unique_ptr<PtzTimers::Timer> make() override
    {
        auto timer = std::make_unique<Timer>(*this);
        timers.push_back(timer.get());
        return timer;
    }
    void after(int ms, QObject *context, std::function<void()> fn) override
    {
        pending.emplace(now + ms, Pending{QPointer<QObject>(context), std::move(fn)});
    }

    // Fires everything due up to now + ms, in time order.
    void advance(int ms)
    {
        const int64_t end = now + ms;
        for (;;) {
            int64_t next = end + 1;
            Timer *timer = nullptr;
            for (Timer *t : timers) {
                if (t->due >= 0 && t->due < next) {
                    next = t->due;
                    timer = t;
                }
            }
            const bool onceFirst = !pending.empty() && pending.begin()->first <= next && pending.begin()->first <= end;
            if (onceFirst) {
                auto it = pending.begin();
                now = it->first;
                Pending p = std::move(it->second);
                pending.erase(it);
                if (p.context)
                    p.fn();
                continue;
            }
            if (!timer)
                break;
            now = next;
            timer->due = timer->singleShot ? -1 : now + std::max(1, timer->interval);
            timer->onTimeout();
        }
        now = end;
    }

    int64_t now = 0;
    std::vector<Timer *> timers;
    struct Pending
    {
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    std::multimap<int64_t, Pending> pending;
};

// A driver that records the gestures' types and pan speeds; it answers only
// when the test says so.
class SilentDriver : public NativePTZInterface
{
public:
    SilentDriver() : NativePTZInterface("http", "127.0.0.1", "9", "", "", "", "", "1", 0, false) {}
    int do_PTZ(QString type, bool, float x, float y, float z, int, int, int, int, int) override
    {
        sent.push_back({type, x, y, z});
        return 1;
    }
    QString capabilities() override { return QStringLiteral("clic, area, joystick"); }
    int count(const QString &type, bool stopsOnly = false) const
    {
        return int(std::count_if(sent.begin(), sent.end(), [&](const Move &m) {
            return m.type == type && (!stopsOnly || (m.x == 0 && m.y == 0 && m.z == 0));
        }));
    }
    struct Move
    {
        QString type;
        float x, y, z;
    };
    std::vector<Move> sent;
};

// Gestures for a 640 x 360 view of a 1280 x 960 camera, with every web
// gesture offered, steering the silent driver.
struct Gestures
{
    Gestures()
    {
        view.resize(640, 360);
        settings.ptzMode = true;
        settings.webPtzCapabilities = QStringList{"holdclic", "area", "rightclic", "zoom"};
        gestures = std::make_unique<PtzGestures>(
            view, settings,
            [] {
                return PtzGestures::Geometry{1280, 960, QRect(0, 0, 640, 360), false, 1};
            },
            &timers);
        gestures->setDriver(&driver);
    }
    ManualTimers timers;
    QWidget view;
    DisplaySettings settings;
    SilentDriver driver;
    std::unique_ptr<PtzGestures> gestures;
};

const QPointF kRightOfCentre(320 + 48, 180);

TEST(PtzGestures, HoldWaitsForTheDriversAnswerAtMostFiftyTicks)
{
    Gestures f;
    f.settings.holdTracking = true;
    const auto moveTo = [&](QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, f.view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        f.gestures->move(&event);
    };
    f.gestures->press(kRightOfCentre);
    f.timers.advance(249);
    EXPECT_EQ(f.driver.count("ContinuousMove"), 0) << "the first tick comes after 250 ms";
    f.timers.advance(1);
    ASSERT_EQ(f.driver.count("ContinuousMove"), 1);
    EXPECT_EQ(f.driver.sent.back().x, 10.f);
    EXPECT_FALSE(f.gestures->isReady());
    // Unanswered, the next move waits: the hold ticks every 20 ms and sends
    // nothing; the 51st wait gives up on the answer, the tick after sends.
    moveTo(QPointF(320 + 96, 180));
    f.timers.advance(150 + 49 * 20);
    EXPECT_FALSE(f.gestures->isReady());
    EXPECT_EQ(f.driver.count("ContinuousMove"), 1);
    f.timers.advance(20);
    EXPECT_TRUE(f.gestures->isReady());
    EXPECT_EQ(f.driver.count("ContinuousMove"), 1);
    f.timers.advance(20);
    ASSERT_EQ(f.driver.count("ContinuousMove"), 2);
    EXPECT_EQ(f.driver.sent.back().x, 20.f);
    // An answer ends the wait at the next tick.
    moveTo(QPointF(320 - 48, 180));
    f.timers.advance(150);
    EXPECT_EQ(f.driver.count("ContinuousMove"), 2);
    f.gestures->requestFinished(1);
    f.timers.advance(20);
    ASSERT_EQ(f.driver.count("ContinuousMove"), 3);
    EXPECT_EQ(f.driver.sent.back().x, -10.f);
}

TEST(PtzGestures, ReleaseStopsOnceAndRetriesTenTimesThenNoMore)
{
    Gestures f;
    f.gestures->press(kRightOfCentre);
    f.timers.advance(250);
    ASSERT_TRUE(f.gestures->isContinuousActive());
    f.gestures->release(kRightOfCentre);
    EXPECT_EQ(f.driver.count("ContinuousMove", true), 1) << "the stop goes out at once";
    EXPECT_FALSE(f.gestures->isContinuousActive());
    f.timers.advance(150);
    EXPECT_EQ(f.driver.count("ContinuousMove", true), 2);
    f.timers.advance(60000);
    EXPECT_EQ(f.driver.count("ContinuousMove", true), 11);
}

TEST(PtzGestures, WheelBlockedHalfASecondAndUntilTheDriverAnswers)
{
    Gestures f;
    const auto notch = [&] {
        QWheelEvent event(QPointF(320, 180), QPointF(320, 180), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        f.gestures->wheel(&event);
    };
    notch();
    ASSERT_EQ(f.driver.count("ContinuousMove"), 1);
    EXPECT_EQ(f.driver.sent.back().z, 50.f) << "the zoom speed in percent";
    notch();
    EXPECT_EQ(f.driver.count("ContinuousMove"), 1);
    f.timers.advance(500);
    notch();
    EXPECT_EQ(f.driver.count("ContinuousMove"), 2) << "unblocked after 500 ms (the driver is ready)";
    // The security stop 750 ms after the zoom marks the driver busy; the
    // wheel then polls every 25 ms until it answers.
    f.timers.advance(750);
    ASSERT_EQ(f.driver.count("STOP_PanTilt_ContinuousMove"), 1);
    ASSERT_FALSE(f.gestures->isReady());
    notch();
    f.timers.advance(500);
    notch();
    EXPECT_EQ(f.driver.count("ContinuousMove"), 3);
    f.timers.advance(1000);
    notch();
    EXPECT_EQ(f.driver.count("ContinuousMove"), 3) << "still waiting for the answer";
    f.gestures->requestFinished(1);
    f.timers.advance(25);
    notch();
    EXPECT_EQ(f.driver.count("ContinuousMove"), 4);
}

TEST(PtzGestures, StatusStaysThreeSecondsAfterTheLastOne)
{
    Gestures f;
    f.gestures->status(1, "ON", "clic", "TEST");
    f.timers.advance(2000);
    f.gestures->status(1, "starting", "starting", "TEST");
    f.timers.advance(2999);
    EXPECT_EQ(f.gestures->commandText(), "starting");
    f.timers.advance(1);
    EXPECT_TRUE(f.gestures->commandText().isEmpty());
    EXPECT_TRUE(f.gestures->faultText().isEmpty());
    EXPECT_EQ(f.gestures->driverText(), "TEST") << "the driver's name stays";
}

} // namespace
