#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// The include check of the test run: a library may include its own headers
// and those of the libraries before it, never one after it.
TEST(IncludeCheck, RefusesAnIncludeOfAHigherLibrary)
{
    const QString script = QString(VZ_SOURCE_DIR) + "/scripts/check-includes.py";
    EXPECT_EQ(testsupport::runProgram("python3", {script, VZ_SOURCE_DIR}), 0) << "the project itself passes";

    QTemporaryDir tree;
    write(tree.path() + "/media/A.cpp", "#include \"app/base/Logging.h\"\n#include \"platform/X.h\"\n");
    write(tree.path() + "/app/main.cpp", "#include \"player/Window.h\"\n");
    EXPECT_EQ(testsupport::runProgram("python3", {script, tree.path()}), 0) << "downward includes and main pass";

    write(tree.path() + "/recordings/B.h", "#include \"display/View.h\"\n");
    write(tree.path() + "/app/base/C.h", "#include \"app/Widget.h\"\n");
    QByteArray out;
    EXPECT_EQ(testsupport::runProgram("python3", {script, tree.path()}, &out), 1);
    EXPECT_TRUE(out.contains("recordings/B.h: includes display/View.h")) << out.toStdString();
    EXPECT_TRUE(out.contains("app/base/C.h: includes app/Widget.h")) << out.toStdString();
}
