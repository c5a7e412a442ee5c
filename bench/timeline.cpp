// Smoothness of the timeline on a full day: 1,440 recorded minutes with a
// preview each, 200 alarms and 200 markers. Wheel zoom from 1 to 100 and
// back, then drags at zoom 10 and at the deepest zoom; every step is one input
// event followed by the frame it causes, timed from the event to the swap.
// Beside it, the same timeline with a picture for every preview of the day
// (the strip the scene avoids), timed the same way in its own process.
// Prints median and 99th percentile frame times against the 16.7 ms of a
// 60 Hz display, and the memory each side holds.
//
//   bench_timeline [--rounds N] [--side strip|all|none] [--steps N]
//
// Each round runs the three sides (in turned order every other round); the
// figures are the medians of the rounds' medians, with the spread of the
// rounds' ratios (3 rounds by default).
//
// "none" is the same timeline without pictures: the memory of the other
// two is counted beyond it.
//
// Needs a display (Xvfb is fine); each side runs in a process of its own so
// that the memory figures do not mix.

#include "bench/support/BenchStats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <vector>

namespace {

constexpr int kMinutes = 1440;
constexpr int kAlarms = 200;
constexpr int kMarkers = 200;
constexpr int kWidth = 1240;

// The day's lists as the player controller gives them to the timeline.
class FullDay : public QObject
{
    Q_OBJECT
public:
    explicit FullDay(const QString &folder)
    {
        for (int m = 0; m < kMinutes; ++m) {
            const qint64 ms = qint64(m) * 60000;
            m_minutes << ms;
            const QString path = QString("%1/1_20240101_%2_preview.jpg")
                                     .arg(folder)
                                     .arg(QTime::fromMSecsSinceStartOfDay(int(ms)).toString("HHmmss"));
            m_previews << QVariantMap{{"id", 1}, {"date", "20240101"}, {"ms", ms},
                                      {"url", QUrl::fromLocalFile(path).toString()}};
        }
        for (int i = 0; i < kAlarms; ++i)
            m_alarms << QVariantMap{{"datetime", stamp(i * 431000 + 7000)}, {"cameraId", "1"}};
        for (int i = 0; i < kMarkers; ++i)
            m_tags << QVariantMap{{"tag_datetime", stamp(i * 431000 + 200000)}, {"tag_name", "Marqueur"},
                                  {"tag_cam_id", 1}};
    }
    static QString stamp(int ms)
    {
        return "20240101" + QTime::fromMSecsSinceStartOfDay(ms).toString("HHmmss");
    }

    Q_INVOKABLE QList<qint64> day_timestamp_list() { return m_minutes; }
    Q_INVOKABLE QVariantList day_tags_list_string() { return m_tags; }
    Q_INVOKABLE QVariantList day_alarm_list_string() { return m_alarms; }
    Q_INVOKABLE QVariantList day_preview_list_string() { return m_previews; }
    Q_INVOKABLE int get_current_read_time_is_ms() { return 36000000; }
    Q_INVOKABLE void set_ztstream_reader_read_ms(qint64) {}
    Q_INVOKABLE void set_ztstream_reader_read_timestamp(QString) {}
    Q_INVOKABLE QString get_alarm_thumbnail_path(QString) { return {}; }

    QVariantList previews() const { return m_previews; }

signals:
    void dataChanged();
    void timeChanged();

private:
    QList<qint64> m_minutes;
    QVariantList m_tags, m_alarms, m_previews;
};

// One small picture per minute, each its own file as in an export.
bool writePreviews(const QString &folder)
{
    QImage picture(320, 180, QImage::Format_RGB32);
    for (int m = 0; m < kMinutes; ++m) {
        picture.fill(QColor::fromHsv((m * 7) % 360, 160, 200));
        QPainter(&picture).drawText(20, 100, QString::number(m));
        const QString name = QString("%1/1_20240101_%2_preview.jpg")
                                 .arg(folder)
                                 .arg(QTime::fromMSecsSinceStartOfDay(m * 60000).toString("HHmmss"));
        if (!picture.save(name, "JPG", 80))
            return false;
    }
    return true;
}

long residentKiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

// The timeline as the player shows it, or with a picture per preview laid
// over an empty strip of its own.
QByteArray sceneText(const QString &side)
{
    if (side == "none")
        return "import QtQuick\nimport \"qrc:/qml/Vedavaza/PlayerMirevo\"\n"
               "Item { Timeline { objectName: \"timeline\"; x: 5; y: 136; width: 1240\n"
               "                  onPreviewsChanged: if (previews.length > 0) previews = [] } }";
    if (side == "strip")
        return "import QtQuick\nimport \"qrc:/qml/Vedavaza/PlayerMirevo\"\n"
               "Item { Timeline { objectName: \"timeline\"; x: 5; y: 136; width: 1240 } }";
    return "import QtQuick\nimport \"qrc:/qml/Vedavaza/PlayerMirevo\"\n"
           "Item {\n"
           "  Timeline { id: tl; objectName: \"timeline\"; x: 5; y: 136; width: 1240\n"
           "             onPreviewsChanged: if (previews.length > 0) { all.model = previews; previews = [] } }\n"
           "  Item { x: 5; y: tl.y + tl.height - 111; width: 1240; height: 96; clip: true\n"
           "    Repeater { id: all\n"
           "      Image { required property var modelData; x: tl.msToX(modelData.ms); width: 96; height: 96\n"
           "              source: modelData.url; sourceSize: Qt.size(96, 96); asynchronous: true\n"
           "              fillMode: Image.PreserveAspectFit } } }\n"
           "}";
}

class FrameTimer
{
public:
    explicit FrameTimer(QQuickView &view) : m_view(view)
    {
        QObject::connect(&view, &QQuickWindow::frameSwapped, &m_loop, &QEventLoop::quit);
    }
    // Sends the event and waits for the frame it causes; milliseconds.
    double step(QEvent *event)
    {
        QElapsedTimer t;
        t.start();
        QCoreApplication::sendEvent(&m_view, event);
        m_view.update();
        QTimer::singleShot(1000, &m_loop, &QEventLoop::quit);
        m_loop.exec();
        return double(t.nsecsElapsed()) / 1e6;
    }

private:
    QQuickView &m_view;
    QEventLoop m_loop;
};

struct Figures
{
    std::vector<double> zoom, drag10, drag100;
    long kibBefore = 0, kibLoaded = 0, kibAfter = 0;
    int pictures = 0;
    double deepestZoom = 1;
};

void settle(QQuickView &view, int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    view.update();
}

int countImages(QQuickItem *item)
{
    int n = item->inherits("QQuickImage") ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        n += countImages(child);
    return n;
}

int runSide(const QString &side, int steps)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !writePreviews(dir.path())) {
        std::fprintf(stderr, "cannot write the previews\n");
        return 1;
    }
    FullDay day(dir.path());
    Figures f;
    f.kibBefore = residentKiB();

    QQuickView view;
    view.engine()->addImportPath("qrc:/qml/Vedavaza/");
    view.rootContext()->setContextProperty("videoWidget", &day);
    QFile scene(dir.path() + "/scene.qml");
    if (!scene.open(QIODevice::WriteOnly) || scene.write(sceneText(side)) < 0)
        return 1;
    scene.close();
    view.setSource(QUrl::fromLocalFile(scene.fileName()));
    if (view.status() != QQuickView::Ready) {
        for (const auto &e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    view.resize(1250, 250);
    view.show();
    settle(view, 1500);
    f.kibLoaded = residentKiB();
    QQuickItem *timeline = view.rootObject()->findChild<QQuickItem *>("timeline");
    FrameTimer frames(view);
    const QPointF middle(5 + kWidth / 2.0, 136 + 35);

    const auto wheel = [&](int angle) {
        QWheelEvent e(middle, view.mapToGlobal(middle), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        return frames.step(&e);
    };
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        return frames.step(&e);
    };
    const auto drag = [&](std::vector<double> &out) {
        for (int round = 0; round < steps / 40 + 1; ++round) {
            QPointF at = middle + QPointF(round % 2 ? 200 : -200, 0);
            mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
            for (int i = 0; i < 40; ++i) {
                at += QPointF(round % 2 ? -10 : 10, 0);
                out.push_back(mouse(QEvent::MouseMove, at, Qt::LeftButton));
            }
            mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        }
    };

    // The wheel slows down near 100: a hundred steps in reach about 95.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < steps / 2; ++i)
            f.zoom.push_back(wheel(120));
        f.deepestZoom = timeline->property("zoomFactor").toDouble();
        while (timeline->property("zoomFactor").toDouble() > 1.0001)
            f.zoom.push_back(wheel(-120));
    }
    while (timeline->property("zoomFactor").toDouble() < 10)
        wheel(120);
    drag(f.drag10);
    while (timeline->property("zoomFactor").toDouble() < f.deepestZoom)
        wheel(120);
    drag(f.drag100);
    settle(view, 500);
    f.kibAfter = residentKiB();
    f.pictures = countImages(view.rootObject());

    const auto line = [](const char *name, const std::vector<double> &v) {
        std::printf("%s %zu %.2f %.2f\n", name, v.size(), benchstats::median(v), benchstats::percentile(v, 0.99));
    };
    line("zoom", f.zoom);
    line("drag10", f.drag10);
    line("drag100", f.drag100);
    std::printf("memory %ld %ld %ld %d\n", f.kibBefore, f.kibLoaded, f.kibAfter, f.pictures);
    std::printf("deepest %.1f 0 0\n", f.deepestZoom);
    return 0;
}

struct SideResult
{
    QMap<QString, QList<double>> rows;
};

SideResult parse(const QByteArray &out)
{
    SideResult r;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 4)
            continue;
        QList<double> values;
        for (int i = 1; i < parts.size(); ++i)
            values << parts[i].toDouble();
        r.rows.insert(QString::fromLatin1(parts[0]), values);
    }
    return r;
}

double medianOf(std::vector<double> values)
{
    return values.empty() ? 0.0 : benchstats::median(values);
}

} // namespace

int main(int argc, char **argv)
{
    QString side;
    int steps = 200;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--side")
            side = argv[i + 1];
        if (QByteArray(argv[i]) == "--steps")
            steps = QByteArray(argv[i + 1]).toInt();
        if (QByteArray(argv[i]) == "--rounds")
            rounds = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    if (!side.isEmpty()) {
        // Frames are not held back by the display's refresh.
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSwapInterval(0);
        QSurfaceFormat::setDefaultFormat(format);
        qputenv("QSG_RENDER_LOOP", "basic");
        QGuiApplication app(argc, argv);
        return runSide(side, steps);
    }

    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::printf("bench_timeline needs a display (for instance Xvfb :N and DISPLAY=:N): skipped\n");
        return 0;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const char *kSteps[] = {"zoom", "drag10", "drag100"};
    // Per step kind: the medians of each round, a side each, and their ratios.
    QMap<QString, std::vector<double>> stripMedians, allMedians, ratios;
    std::vector<double> held, heldAll, heldRatios;
    double deepest = 0;
    for (int round = 0; round < rounds; ++round) {
        // Paired rounds, the order of the sides turned in every other one.
        QStringList order{"strip", "all", "none"};
        if (round % 2 == 1)
            std::reverse(order.begin(), order.end());
        QMap<QString, SideResult> result;
        for (const QString &name : std::as_const(order)) {
            QByteArray out;
            if (benchstats::runProcessMs(self, {"--side", name, "--steps", QString::number(steps)}, &out) < 0) {
                std::fprintf(stderr, "the %s side failed (a display is needed)\n", qPrintable(name));
                return 1;
            }
            result.insert(name, parse(out));
        }
        const SideResult &a = result["strip"], &b = result["all"], &c = result["none"];
        deepest = a.rows.value("deepest").value(0);
        std::printf("round %d:", round + 1);
        for (const char *name : kSteps) {
            const QList<double> x = a.rows.value(name), y = b.rows.value(name);
            if (x.size() < 3 || y.size() < 3 || y[1] <= 0)
                continue;
            stripMedians[name].push_back(x[1]);
            allMedians[name].push_back(y[1]);
            ratios[name].push_back(x[1] / y[1]);
            std::printf("  %s %.2f / %.2f ms (p99 %.2f / %.2f)", name, x[1], y[1], x[2], y[2]);
        }
        // Memory over the same timeline without any preview picture.
        const QList<double> ma = a.rows.value("memory"), mb = b.rows.value("memory"), mc = c.rows.value("memory");
        if (ma.size() >= 4 && mb.size() >= 4 && mc.size() >= 4) {
            const double base = mc[2] - mc[0];
            const double x = (ma[2] - ma[0]) - base, y = (mb[2] - mb[0]) - base;
            std::printf("  memory %.0f / %.0f KiB (%d / %d pictures live)", x, y, int(ma[3]), int(mb[3]));
            if (y > 0) {
                held.push_back(x);
                heldAll.push_back(y);
                heldRatios.push_back(x / y);
            }
        }
        std::printf("\n");
    }
    std::printf("Timeline on a full day (%d minutes, %d previews, %d alarms, %d markers), bar %d px, %d rounds\n",
                kMinutes, kMinutes, kAlarms, kMarkers, kWidth, rounds);
    std::printf("median frame time, ms (median of rounds): strip, picture per preview, budget 16.7\n");
    std::printf("(drags at zoom 10 and at zoom %.1f, the deepest a hundred wheel steps reach)\n", deepest);
    for (const char *name : kSteps) {
        if (ratios[name].empty())
            continue;
        std::printf("%-10s %6.2f (%s)   %6.2f (%s)   ratio %.3f (%s)\n", name, medianOf(stripMedians[name]),
                    qPrintable(benchstats::spread(stripMedians[name])), medianOf(allMedians[name]),
                    qPrintable(benchstats::spread(allMedians[name])), medianOf(ratios[name]),
                    qPrintable(benchstats::spread(ratios[name], 3)));
        const QByteArray figure = QByteArray(name) + "_median_frame_ms_vs_picture_per_preview";
        benchstats::printResult("timeline", figure.constData(), medianOf(stripMedians[name]),
                                medianOf(allMedians[name]), ratios[name]);
    }
    if (!heldRatios.empty()) {
        std::printf("memory held by the pictures after the run, KiB resident beyond a timeline without them:\n"
                    "  strip %.0f, picture per preview %.0f; ratio %.3f (%s)\n",
                    medianOf(held), medianOf(heldAll), medianOf(heldRatios),
                    qPrintable(benchstats::spread(heldRatios, 3)));
        benchstats::printResult("timeline", "picture_kib_vs_picture_per_preview", medianOf(held), medianOf(heldAll),
                                heldRatios);
    }
    return 0;
}

#include "timeline.moc"
