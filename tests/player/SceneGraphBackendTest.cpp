// Which OpenGL renderers draw on the processor: on those the player's scenes
// take Qt Quick's own software renderer. The choice itself runs in a process
// of its own per case (it holds for the whole process), on Qt's offscreen
// platform or on a virtual X server with or without GLX, and shows a window
// so that the scene graph the choice gives really starts.
#include "player/SceneGraphBackend.h"

#include "tests/common/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Renderer
{
    const char *name;
    bool software;
};

TEST(SceneGraphBackend, RenderersThatDrawOnTheProcessor)
{
    const Renderer renderers[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"SwiftShader Device (Subzero) (0x0000C0DE)", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        // Hardware drivers whose names carry the compiler's name too.
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"SVGA3D; build: RELEASE;  LLVM;", false},
        {"", false},
    };
    for (const Renderer &r : renderers)
        EXPECT_EQ(scenegraph::isSoftwareOpenGl(r.name), r.software) << r.name;
}

enum class Display { Offscreen, Xvfb, XvfbWithoutGlx };

struct Start
{
    const char *name;
    Display display;
    QStringList environment; // NAME=value
    const char *api;         // the worker's "api=" answer
    const char *logLine;     // part of the choice's one log line
};

// Output and error of one start of the worker; an empty output when it did
// not come to an answer.
struct Answer
{
    QString output, error;
};

Answer startWorker(const Start &start)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QSG_RHI_BACKEND", "QT_QUICK_BACKEND",
                             "QT_XCB_GL_INTEGRATION", "QSG_INFO"})
        env.remove(name);
    for (const QString &pair : start.environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    // Mesa's and the X libraries' own allocations live to the process's end.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    const QString worker = testsupport::builtProgram("vz-scene-graph-worker");
    QString program = worker;
    QStringList args;
    if (start.display == Display::Offscreen) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        program = "xvfb-run";
        const QString server = start.display == Display::XvfbWithoutGlx ? " -extension GLX" : "";
        args = {"-a", "-s", "-screen 0 640x480x24 -nolisten tcp" + server, worker};
    }
    Answer answer;
    // xvfb-run -a can lose the race for a display number against a parallel
    // test; try again on another one.
    for (int attempt = 0; attempt < 3 && !answer.output.contains("api="); ++attempt) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, args);
        if (!process.waitForFinished(180000))
            process.kill();
        process.waitForFinished();
        answer = {QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
    return answer;
}

// The switch to the software renderer where OpenGL draws on the processor
// or cannot start at all, and a user's own choice kept without the probe.
TEST(SceneGraphBackend, TheChoiceOfEachStart)
{
    const QString probed = "OpenGL renderer ";
    const Start starts[] = {
        {"offscreen, no OpenGL", Display::Offscreen, {}, "api=software", "OpenGL renderer none :: software scene graph"},
        {"Xvfb, OpenGL on the processor", Display::Xvfb, {}, "api=software", ":: software scene graph"},
        {"Xvfb without GLX", Display::XvfbWithoutGlx, {}, "api=software", ":: software scene graph"},
        {"Xvfb without GLX nor EGL",
         Display::XvfbWithoutGlx,
         {"QT_XCB_GL_INTEGRATION=none"},
         "api=software",
         "OpenGL renderer none :: software scene graph"},
        {"the user's OpenGL on the processor",
         Display::Xvfb,
         {"QSG_RHI_BACKEND=opengl"},
         "api=opengl",
         "QSG_RHI_BACKEND=opengl set by the user :: kept"},
        // Kept even where it cannot start: the user asked for it.
        {"the user's OpenGL without OpenGL",
         Display::Offscreen,
         {"QSG_RHI_BACKEND=opengl"},
         "api=none",
         "QSG_RHI_BACKEND=opengl set by the user :: kept"},
        {"the user's Qt Quick back end",
         Display::Xvfb,
         {"QT_QUICK_BACKEND=software"},
         "api=software",
         "QT_QUICK_BACKEND=software set by the user :: kept"},
    };
    for (const Start &start : starts) {
        SCOPED_TRACE(start.name);
        const Answer answer = startWorker(start);
        EXPECT_TRUE(answer.output.startsWith(start.api)) << answer.output.toStdString() << answer.error.toStdString();
        QStringList choices;
        for (const QString &line : answer.error.split('\n'))
            if (line.contains("Scene graph :: adapt to graphics :: "))
                choices << line;
        ASSERT_EQ(choices.size(), 1) << answer.error.toStdString();
        EXPECT_TRUE(choices.first().contains(start.logLine)) << choices.first().toStdString();
        const bool userChoice = !start.environment.isEmpty() && !start.environment.first().startsWith("QT_XCB");
        if (userChoice)
            EXPECT_FALSE(choices.first().contains(probed)) << "no probe of the renderer";
        else
            EXPECT_TRUE(choices.first().contains(probed)) << choices.first().toStdString();
    }
}

} // namespace
