/*
 * Checks how AppInfo derives folders from paths. The parameterised test builds a small folder tree
 * for each RootCase and compares the answer of findMirevoRootDir() with the expected folder. The
 * remaining tests cover the empty path, the text-only parentAppDirOf() and the properties offered
 * to QML.
 */
#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct RootCase
{
    const char *name;
    const char *tree;     // folders to create under the temporary folder
    const char *start;    // path handed to findMirevoRootDir, relative
    const char *expected; // relative answer, nullptr for none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RootCase. A failing case then prints its name instead of raw bytes.
void PrintTo(const RootCase &c, std::ostream *os)
{
    *os << c.name;
}

class FindMirevoRootDir : public ::testing::TestWithParam<RootCase>
{
};

TEST_P(FindMirevoRootDir, FindsTheNearestExportRootAtOrAbove)
{
    const RootCase &c = GetParam();
    QTemporaryDir dir;
    // Symbolic links in the temporary path are resolved first, because the answer is compared as
    // text.
    const QString base = QDir(dir.path()).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(base + "/" + c.tree));
    const QString answer = AppInfo::findMirevoRootDir(base + "/" + c.start);
    // No root must give a null string; an empty but non-null one fails.
    if (!c.expected) {
        EXPECT_TRUE(answer.isNull()) << answer.toStdString();
        return;
    }
    EXPECT_EQ(answer, base + "/" + c.expected);
}

// A root is "mirevo_" and four groups of four hexadecimal digits, in either letter case, with
// nothing after them. The file "missing.ztvideo" is not created, so the search must cope with a
// start path that does not exist. The last argument turns the case names into test names, which
// must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Trees, FindMirevoRootDir,
    ::testing::Values(
        RootCase{"player_in_bin_below_root", "mirevo_0a1b-2c3d-4e5f-6789/player/bin",
                 "mirevo_0a1b-2c3d-4e5f-6789/player/bin", "mirevo_0a1b-2c3d-4e5f-6789"},
        RootCase{"start_is_the_root", "mirevo_0a1b-2c3d-4e5f-6789", "mirevo_0a1b-2c3d-4e5f-6789",
                 "mirevo_0a1b-2c3d-4e5f-6789"},
        RootCase{"capitals_match", "MIREVO_0A1B-2C3D-4E5F-6789/x", "MIREVO_0A1B-2C3D-4E5F-6789/x",
                 "MIREVO_0A1B-2C3D-4E5F-6789"},
        RootCase{"file_path_starts_from_its_folder", "mirevo_0a1b-2c3d-4e5f-6789/2024-01-02",
                 "mirevo_0a1b-2c3d-4e5f-6789/2024-01-02/missing.ztvideo", "mirevo_0a1b-2c3d-4e5f-6789"},
        RootCase{"nearest_of_two_wins", "mirevo_aaaa-bbbb-cccc-dddd/mirevo_0a1b-2c3d-4e5f-6789/a",
                 "mirevo_aaaa-bbbb-cccc-dddd/mirevo_0a1b-2c3d-4e5f-6789/a",
                 "mirevo_aaaa-bbbb-cccc-dddd/mirevo_0a1b-2c3d-4e5f-6789"},
        RootCase{"group_of_three_digits", "mirevo_0a1-2c3d-4e5f-6789/x", "mirevo_0a1-2c3d-4e5f-6789/x", nullptr},
        RootCase{"group_of_five_digits", "mirevo_0a1b-2c3d-4e5f-67890/x", "mirevo_0a1b-2c3d-4e5f-67890/x", nullptr},
        RootCase{"trailing_character", "mirevo_0a1b-2c3d-4e5f-6789x/x", "mirevo_0a1b-2c3d-4e5f-6789x/x", nullptr},
        RootCase{"not_hexadecimal", "mirevo_0a1g-2c3d-4e5f-6789/x", "mirevo_0a1g-2c3d-4e5f-6789/x", nullptr},
        RootCase{"no_root_at_all", "plain/folder", "plain/folder", nullptr}),
    [](const ::testing::TestParamInfo<RootCase> &info) { return std::string(info.param.name); });

TEST(AppInfo, EmptyPathStartsFromTheExecutableFolder)
{
    // The test program lies in the build tree, outside any export root.
    EXPECT_TRUE(AppInfo::findMirevoRootDir(QString()).isNull());
    AppInfo info;
    EXPECT_EQ(info.parentMirevoDir(), QString());
    EXPECT_EQ(info.appDir(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(info.workingDir(), QDir::currentPath());
}

TEST(AppInfo, ParentAppDirSkipsABinFolder)
{
    // A last folder named "bin" is skipped before the parent is taken, so this path and the next
    // give the same answer. The comparison respects case: "/x/player/Bin" counts as an ordinary
    // folder and gives "/x/player", not "/x". At the top, "/" is its own parent.
    EXPECT_EQ(AppInfo::parentAppDirOf("/x/mirevo_0a1b-2c3d-4e5f-6789/player/bin"), "/x/mirevo_0a1b-2c3d-4e5f-6789");
    EXPECT_EQ(AppInfo::parentAppDirOf("/x/mirevo_0a1b-2c3d-4e5f-6789/player"), "/x/mirevo_0a1b-2c3d-4e5f-6789");
    EXPECT_EQ(AppInfo::parentAppDirOf("/x/player/Bin"), "/x/player");
    EXPECT_EQ(AppInfo::parentAppDirOf("/bin"), "/");
    EXPECT_EQ(AppInfo::parentAppDirOf("/"), "/");
}

TEST(AppInfo, PropertiesAreConstantTextsForQml)
{
    AppInfo info;
    for (const char *name : {"appDir", "workingDir", "parentAppDir", "parentMirevoDir"}) {
        const int index = info.metaObject()->indexOfProperty(name);
        // An unknown name gives -1, which must not reach property() below.
        ASSERT_GE(index, 0) << name;
        const QMetaProperty property = info.metaObject()->property(index);
        // A constant property can be used in QML bindings without a change signal.
        EXPECT_TRUE(property.isConstant()) << name;
        EXPECT_FALSE(property.isWritable()) << name;
        EXPECT_EQ(property.typeId(), QMetaType::QString) << name;
    }
}

} // namespace
