// The program itself, started under xvfb-run with a home directory of its own.
#include "tests/app/XWindowProbe.h"
#include "tests/common/SampleExport.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kTitle = "VEDAVAZA 3.5.2";

// One run of the program on its own virtual display.
class ProgramRun
{
public:
    ProgramRun(const QString &home, const QStringList &args,
               const QString &program = testsupport::builtProgram("vedavaza"))
    {
        // xvfb-run -a can lose the race for a display number against a
        // parallel test; try again on another one.
        for (int attempt = 0; attempt < 3 && !m_probe; ++attempt)
            start(home, args, program);
    }
    ~ProgramRun()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }

    bool started() const { return m_probe && m_probe->isOpen(); }
    XWindowProbe &probe() { return *m_probe; }
    QProcess &process() { return *m_process; }

    unsigned long waitForWindow()
    {
        unsigned long window = 0;
        testsupport::waitUntil([&] { return (window = m_probe->findWindow(kTitle)) != 0; }, std::chrono::seconds(60));
        return window;
    }
    bool waitForExit()
    {
        return testsupport::waitUntil([&] { return m_process->state() == QProcess::NotRunning; },
                                      std::chrono::seconds(60));
    }

private:
    void start(const QString &home, const QStringList &args, const QString &program)
    {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        // Debian's libxkbcommon-x11 strndup()s counted strings that are not
        // NUL-terminated, which strict_string_checks reports as an overflow
        // inside the system library at connection time.
        env.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
        // Qt's own debug output, so that the log file has lines to look at.
        env.insert("QT_LOGGING_RULES", "qt.qpa.*=true;qt.widgets.*=true");
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // Kept beside the screenshot for a look when something fails.
        m_process->setStandardErrorFile(QString(VZ_BINARY_DIR) + "/tests/app/program-stderr.txt", QIODevice::Append);
        m_process->start("xvfb-run", QStringList{"-a", "-s", "-screen 0 1920x1080x24 -wr -nolisten tcp", "sh", "-c",
                                                 "echo \"$DISPLAY $XAUTHORITY\"; exec \"$0\" \"$@\"",
                                                 program} +
                                         args);
        if (!testsupport::waitUntil(
                [&] { return m_process->canReadLine() || m_process->state() == QProcess::NotRunning; },
                std::chrono::seconds(30)) ||
            !m_process->canReadLine())
            return;
        const QList<QByteArray> fields = m_process->readLine().trimmed().split(' ');
        if (fields.size() != 2)
            return;
        qputenv("XAUTHORITY", fields[1]);
        auto probe = std::make_unique<XWindowProbe>(fields[0]);
        if (probe->isOpen())
            m_probe = std::move(probe);
    }

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<XWindowProbe> m_probe;
};

// Every entry under dir, relative, with the size of the files; without the
// cache folder, where Qt Quick keeps its compiled scenes and shaders.
QStringList tree(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString entry = it.filePath().mid(dir.size());
        if (entry != "/.cache" && !entry.startsWith("/.cache/"))
            entries << entry;
    }
    entries.sort();
    return entries;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Shows the window, checks what a window manager would be told, and closes it
// like a user would. Returns the screen as it was with the window on it.
QImage runAndClose(const QString &home, const QStringList &args)
{
    ProgramRun run(home, args);
    EXPECT_TRUE(run.started());
    if (!run.started())
        return {};
    const unsigned long window = run.waitForWindow();
    EXPECT_NE(window, 0ul) << "no window titled " << kTitle.toStdString();
    if (!window)
        return {};
    EXPECT_EQ(run.probe().minimumSize(window), QSize(1600, 900));
    const QStringList state = run.probe().netWmState(window);
    EXPECT_TRUE(state.contains("_NET_WM_STATE_MAXIMIZED_VERT") && state.contains("_NET_WM_STATE_MAXIMIZED_HORZ"))
        << state.join(' ').toStdString();

    // The black window is up once its middle is painted.
    QImage screen;
    testsupport::waitUntil(
        [&] {
            screen = run.probe().grabScreen();
            return !screen.isNull() && screen.pixel(800, 450) == qRgb(0, 0, 0);
        },
        std::chrono::seconds(30));

    EXPECT_TRUE(run.probe().requestClose(window));
    run.probe().disconnect();
    EXPECT_TRUE(run.waitForExit());
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0);
    return screen;
}

TEST(Program, FirstStartSecondStartAndArguments)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    const QImage screen = runAndClose(home.path(), {});
    ASSERT_FALSE(screen.isNull());
    screen.save(QString(VZ_BINARY_DIR) + "/tests/app/program-window.png");
    // The bottom right corner is the timeline scene's background.
    EXPECT_EQ(screen.pixel(1599, 899), qRgb(0x1E, 0x1E, 0x1E));

    const QString folder = home.path() + "/.VEDavaza";
    EXPECT_TRUE(QFileInfo(folder + "/crash_reports/metrics").isDir());
    const QByteArray log = readAll(folder + "/ztlogfile.log");
    const QStringList lines = QString::fromUtf8(log).split('\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(lines.isEmpty());
    const QRegularExpression form(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}\] )");
    EXPECT_TRUE(form.match(lines.value(0)).hasMatch()) << lines.value(0).toStdString();
    // A message of several lines (Qt's own, such as the list of its OpenGL
    // integrations) goes on with lines that begin with a blank.
    for (const QString &line : lines)
        EXPECT_TRUE(form.match(line).hasMatch() || line.startsWith(' ')) << line.toStdString();
    // Logged before the log handler was installed: standard output of Qt only.
    EXPECT_FALSE(log.contains("crashpad"));
    const QStringList before = tree(home.path());
    EXPECT_EQ(before, QStringList({"/.VEDavaza", "/.VEDavaza/crash_reports", "/.VEDavaza/crash_reports/metrics",
                                   "/.VEDavaza/ztlogfile.log"}));

    // A second start, with arguments the program has no use for.
    runAndClose(home.path(), {"--help", "--version", "extra", "/nonexistent/file.mp4"});
    EXPECT_EQ(tree(home.path()), before);
    EXPECT_TRUE(readAll(folder + "/ztlogfile.log").startsWith(log));
}

// Started from a folder inside an export, as the export carries it, the
// player opens that export by itself on its latest day and first camera.
TEST(Program, StartedInsideAnExportOpensItsLatestDay)
{
    const auto ex = testsupport::makeSampleExport({"--days", "2"});
    ASSERT_TRUE(ex.ok) << ex.error.toStdString();
    const QString folder = ex.root + "/player";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"vedavaza", "crashpad_handler"})
        ASSERT_TRUE(QFile::copy(testsupport::builtProgram(name), folder + "/" + name)) << name;
    ASSERT_TRUE(QFile::copy(ex.settings, folder + "/deployment.ini"));
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    ProgramRun run(home.path(), {}, folder + "/vedavaza");
    ASSERT_TRUE(run.started());
    const unsigned long window = run.waitForWindow();
    ASSERT_NE(window, 0ul);
    const QString log = home.path() + "/.VEDavaza/ztlogfile.log";
    const QString latest = ex.root + "/" + ex.days.last().date;
    const QString camera = "set selected camera to ";
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            const QByteArray text = readAll(log);
            return text.contains(("get cameras for date :: date directory " + latest).toUtf8()) &&
                   text.contains(camera.toUtf8());
        },
        std::chrono::seconds(60)))
        << readAll(log).right(3000).toStdString();
    EXPECT_TRUE(readAll(log).contains(("get available days :: in directory " + ex.root).toUtf8()));
    // The side panel is painted: its background at the left edge.
    QImage screen;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            screen = run.probe().grabScreen();
            return !screen.isNull() && screen.pixel(5, 450) == qRgb(0x1E, 0x1E, 0x1E);
        },
        std::chrono::seconds(30)));
    const QString dir = QString(VZ_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    screen.save(dir + "/program-inside-export.png");
    EXPECT_TRUE(run.probe().requestClose(window));
    run.probe().disconnect();
    EXPECT_TRUE(run.waitForExit());
}

} // namespace
