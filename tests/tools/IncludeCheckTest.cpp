/*
 * Runs the project's include-checking script as a child process, on the real source tree and on
 * small throwaway trees, and judges it by exit code and printed message. The helpers write a tree
 * from a map of relative paths to file contents. The second test first shows that a clean tree
 * passes, then plants one violation at a time in a fresh copy of it, so a refusal can be put down
 * to that violation. python3 must be on the PATH.
 */
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString kScript = QString(VZ_SOURCE_DIR) + "/scripts/check-includes.py";

// Creates missing parent folders first, because QFile does not. The file is flushed and closed
// when f goes out of scope, so the script started afterwards sees the full text. The assertion
// needs a void function and leaves just this one.
void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

using Files = std::map<QString, QByteArray>;

void plant(const QString &root, const Files &files)
{
    for (const auto &[path, text] : files)
        write(root + "/" + path, text);
}

// media comes before player, player before tools; each links what it uses.
const Files kCleanTree = {
    {"media/CMakeLists.txt", "vz_subsystem(media DEPS Qt6::Core)\n"},
    {"media/Frame.h", "#pragma once\n#include <QString>\n#include \"media/Inner.h\"\n"},
    {"media/Inner.h", "#pragma once\n"},
    {"media/sub/Deep.cpp", "#include \"../Frame.h\"\n#include \"Local.h\"\n"},
    {"media/sub/Local.h", "#pragma once\n"},
    {"player/CMakeLists.txt", "# vz_subsystem(player DEPS vz_tools) in a comment is no link\n"
                              "vz_subsystem(player\n  DEPS vz_media Qt6::Widgets)\n"},
    {"player/View.h", "#pragma once\n#include \"media/Frame.h\"\n#include <media/Inner.h>\n"},
    {"player/View.cpp", "#include \"View.h\"\n#include \"../media/Frame.h\"\n"},
    {"tools/CMakeLists.txt", "vz_subsystem(tools DEPS vz_media vz_player)\n"},
    {"tools/Tool.hpp", "#pragma once\n#include \"player/View.h\"\n"},
};

} // namespace

// The include check of the test run: a library may include its own headers
// and those of the libraries before it, never one after it.
TEST(IncludeCheck, RefusesAnIncludeOfAHigherLibrary)
{
    EXPECT_EQ(testsupport::runProgram("python3", {kScript, VZ_SOURCE_DIR}), 0) << "the project itself passes";

    // The included headers are not planted in this tree, so the verdict has to come from the path
    // in the include line. app/main.cpp passes although it reaches into player.
    QTemporaryDir tree;
    write(tree.path() + "/media/CMakeLists.txt", "vz_subsystem(media DEPS vz_base vz_platform)\n");
    write(tree.path() + "/media/A.cpp", "#include \"app/base/Logging.h\"\n#include \"platform/X.h\"\n");
    write(tree.path() + "/app/main.cpp", "#include \"player/Window.h\"\n");
    EXPECT_EQ(testsupport::runProgram("python3", {kScript, tree.path()}), 0) << "downward includes and main pass";

    // These offenders join the files that just passed. app/base counts as a library of its own
    // below app, which is why its include of app/Widget.h points upward.
    write(tree.path() + "/recordings/B.h", "#include \"display/View.h\"\n");
    write(tree.path() + "/app/base/C.h", "#include \"app/Widget.h\"\n");
    QByteArray out;
    // One run must name both offenders, so the script may not stop at the first.
    EXPECT_EQ(testsupport::runProgram("python3", {kScript, tree.path()}, &out), 1);
    EXPECT_TRUE(out.contains("recordings/B.h: includes display/View.h")) << out.toStdString();
    EXPECT_TRUE(out.contains("app/base/C.h: includes app/Widget.h")) << out.toStdString();
}

// Every other way of reaching a later library, and a header used without
// its library's link, is refused; the clean tree they are planted in passes.
TEST(IncludeCheck, RefusesEveryFormOfUpwardUseAndAMissingLink)
{
    {
        // Without this pass, a fault in the clean tree itself could make the cases below look
        // refused for the right reason.
        QTemporaryDir tree;
        plant(tree.path(), kCleanTree);
        QByteArray out;
        EXPECT_EQ(testsupport::runProgram("python3", {kScript, tree.path()}, &out), 0) << out.toStdString();
    }
    struct Case
    {
        const char *name;
        Files files; // added to the clean tree, or replacing its files
        const char *message;
    };
    // The relative include has to be resolved from the file's own folder: from media/sub,
    // ../../player/View.h leads to player/View.h. The last case keeps the include in player/View.h
    // and takes away the link to vz_media.
    const Case cases[] = {
        {"relative include", {{"media/sub/Up.cpp", "#include \"../../player/View.h\"\n"}},
         "media/sub/Up.cpp: includes ../../player/View.h (player comes after media)"},
        {"angle include", {{"media/Up.cpp", "#include <player/View.h>\n"}},
         "media/Up.cpp: includes player/View.h (player comes after media)"},
        {".hpp file", {{"media/Up.hpp", "#pragma once\n#  include \"player/View.h\"\n"}},
         "media/Up.hpp: includes player/View.h (player comes after media)"},
        {"upward DEPS", {{"media/CMakeLists.txt", "vz_subsystem(media DEPS Qt6::Core vz_player)\n"}},
         "vz_media links vz_player (player comes after media)"},
        {"upward target_link_libraries",
         {{"media/more.cmake", "target_link_libraries(vz_media PRIVATE\n  vz_tools)\n"}},
         "vz_media links vz_tools (tools comes after media)"},
        {"header without its link", {{"player/CMakeLists.txt", "vz_subsystem(player DEPS Qt6::Widgets)\n"}},
         "includes headers of media but vz_player does not link vz_media"},
    };
    for (const Case &c : cases) {
        QTemporaryDir tree;
        Files files = c.files;
        // std::map::insert leaves existing keys alone, so the case's files win over the clean
        // ones. For "upward DEPS" the altered media/CMakeLists.txt stays; starting from the clean
        // tree and inserting the case would silently drop it.
        files.insert(kCleanTree.begin(), kCleanTree.end());
        plant(tree.path(), files);
        QByteArray out;
        EXPECT_EQ(testsupport::runProgram("python3", {kScript, tree.path()}, &out), 1) << c.name;
        // Python also exits with 1 on an uncaught exception, so the exit code alone does not prove
        // a refusal.
        EXPECT_TRUE(out.contains(c.message)) << c.name << ": " << out.toStdString();
    }
}
