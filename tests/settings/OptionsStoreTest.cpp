// Options, server scope, the render hint file and the takeover of
// server-scoped settings.
#include "app/base/Http_singleton.h"
#include "settings/Settings.h"
#include "tests/common/LogCapture.h"
#include "tests/settings/TempStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Each test runs once per backing, so the expectations have to hold for the external configuration
// file and for the native store alike.
class OptionsStoreTest : public ::testing::TestWithParam<Backing>
{
protected:
    void TearDown() override
    {
        // The server scope lives in a process-wide singleton. Left in place, it would send the
        // scoped keys of the next test to this test's server.
        Http_singleton::instance()->setServerKeySuffix(QString());
        Http_singleton::instance()->setServerKeyPrefix(QString());
    }
    // Declared before settings because members are built in this order: the temporary store has to
    // be in place when Settings opens it.
    TempStore temp{GetParam()};
    Settings settings{QString()};
};

TEST_P(OptionsStoreTest, NewStoreDefaultsAndRoundTrips)
{
    EXPECT_EQ(settings.get_debug(), 0);
    EXPECT_EQ(settings.get_hardware_decoder(), "");
    EXPECT_FALSE(settings.get_use_system_proxy());
    EXPECT_EQ(settings.get_workspace_autoload("Poste"), 0);
    EXPECT_EQ(settings.get_serv_streaming(), -1);
    EXPECT_EQ(settings.get_serv_migrate_from("0-h-l"), "");

    settings.set_debug(2);
    settings.set_hardware_decoder("vaapi");
    settings.set_use_system_proxy(true);
    settings.set_workspace_autoload("Poste", 1);
    settings.set_serv_migrate_from("0-h-l", "ancien");
    // A second object reads the values back, so they cannot come from fields kept inside the first
    // one.
    Settings r{QString()};
    EXPECT_EQ(r.get_debug(), 2);
    EXPECT_EQ(r.get_hardware_decoder(), "vaapi");
    EXPECT_TRUE(r.get_use_system_proxy());
    EXPECT_EQ(r.get_workspace_autoload("Poste"), 1);
    EXPECT_EQ(r.get_serv_migrate_from("0-h-l"), "ancien");
    // Both objects are still alive here, so the text on disk comes from the setter's own save and
    // not from a destructor.
    EXPECT_TRUE(temp.storeFileText().contains("serv_migrate_from=ancien")) << "saved at once";
    r.remove_serv_migrate_from("0-h-l");
    EXPECT_EQ(settings.get_serv_migrate_from("0-h-l"), "");
    EXPECT_FALSE(temp.storeFileText().contains("serv_migrate_from")) << "saved at once";
}

TEST_P(OptionsStoreTest, ServerScopesKeepTheirOwnStreamingMode)
{
    Http_singleton *context = Http_singleton::instance();
    context->setServerKeySuffix("10.0.0.1:80");
    context->setServerKeyPrefix("admin");
    settings.set_serv_streaming(2);
    context->setServerKeyPrefix("opérateur");
    EXPECT_EQ(settings.get_serv_streaming(), -1);
    settings.set_serv_streaming(5);
    context->setServerKeyPrefix("admin");
    EXPECT_EQ(settings.get_serv_streaming(), 2);
    StoreHandle raw = Settings::open_store_handle();
    EXPECT_EQ(raw->value("10.0.0.1:80-opérateur/params/serv_streaming").toInt(), 5);
}

// Reading creates nothing and gives a null text while there is no file. Writing creates the folder
// as well. The trailing line break is stored once and taken off on reading: "opengl\n" in,
// "opengl" back.
TEST_P(OptionsStoreTest, RenderHintFile)
{
    const QString path = Settings::render_hint_path();
    EXPECT_EQ(path, QDir::homePath() + "/.VEDavaza/render_backend.conf");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
    EXPECT_TRUE(Settings::get_render_hint().isNull());
    Settings::set_render_hint("opengl\n");
    EXPECT_EQ(Settings::get_render_hint(), "opengl");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "opengl\n");
}

TEST_P(OptionsStoreTest, UnwritableRenderHintIsLogged)
{
    // Opening a folder for writing fails for root too, which removing permissions would not
    // ensure.
    QDir().mkpath(Settings::render_hint_path()); // a folder in place of the file
    testsupport::LogCapture log;
    Settings::set_render_hint("vulkan");
    EXPECT_TRUE(log.has("[WARN] Settings :: render hint :: ECHEC ecriture : " + Settings::render_hint_path()));
}

// A match needs the same host, whatever its letter case or port, and the same login. Of the three
// keys below, one has another host and one another login, which leaves CAM.example:8080-admin,
// returned in its stored spelling behind the strip name and "//".
TEST_P(OptionsStoreTest, FindServerScopedKey)
{
    testsupport::LogCapture log;
    EXPECT_EQ(settings.find_server_scoped_key("", "admin"), "");
    EXPECT_EQ(settings.find_server_scoped_key("host", ""), "");
    EXPECT_TRUE(log.lines().isEmpty());

    StoreHandle raw = Settings::open_store_handle();
    raw->setValue("bandeau/Mur/CAM.example:8080-admin/visu_bandeau/bandeau_grid_rows", 2);
    raw->setValue("bandeau/Mur/other.example:8080-admin/visu_bandeau/bandeau_grid_rows", 2);
    raw->setValue("bandeau/Mur/cam.example-operateur/visu_bandeau/bandeau_grid_rows", 2);
    EXPECT_EQ(settings.find_server_scoped_key("cam.example", "admin"), "Mur//CAM.example:8080-admin");
    EXPECT_TRUE(log.lines().isEmpty());

    // A second match under another strip makes the answer ambiguous. The result is then empty, as
    // it is for no match, and the log tells the two apart by the number of candidates.
    raw->setValue("bandeau/Hall/cam.example-admin/visu_bandeau/bandeau_top", 0);
    EXPECT_EQ(settings.find_server_scoped_key("cam.example", "admin"), "");
    EXPECT_TRUE(log.has("[INFO] Settings :: find server scoped key :: 2 candidat(s), aucune reprise"));
    EXPECT_EQ(settings.find_server_scoped_key("none.example", "admin"), "");
    EXPECT_TRUE(log.has("[INFO] Settings :: find server scoped key :: 0 candidat(s), aucune reprise"));
}

TEST_P(OptionsStoreTest, MigrateServerScopedCopiesIntoEmptyDestinations)
{
    testsupport::LogCapture log;
    // The same source and destination is refused at once, with nothing copied or logged.
    EXPECT_FALSE(settings.migrate_server_scoped("a-x", "a-x"));
    EXPECT_TRUE(log.lines().isEmpty());

    const QString from = "Mur//old:80-admin";
    settings.set_bandeau_grid(from, 3, 2);
    settings.set_bandeau_camera(from, 1, "Quai", "4", 1);
    // Taken after the source was set up, so the difference seen later comes from the migration
    // itself.
    const QByteArray beforeSave = temp.storeFileText();
    EXPECT_TRUE(settings.migrate_server_scoped(from, "Mur//new:80-admin"));
    EXPECT_EQ(log.count("clés reprises"), 1);
    // The grid and the camera set above make up the five keys. They are copied, not moved, which
    // the last check confirms.
    EXPECT_TRUE(log.has("[INFO] Settings :: migrate server scoped :: bandeau :: 5 clés reprises"));
    EXPECT_NE(temp.storeFileText(), beforeSave) << "saved at once";
    EXPECT_EQ(settings.get_bandeau_grid_rows("Mur//new:80-admin"), 3);
    EXPECT_EQ(settings.get_bandeau_camera_id("Mur//new:80-admin", 1), 4);
    EXPECT_EQ(settings.get_bandeau_grid_rows(from), 3) << "the source stays";
}

// Each root is decided on its own. One key under bandeau/new-admin is enough to skip that root
// whole, so the grid is not merged in and its row count stays 0, while workspace is still copied
// and the call returns true.
TEST_P(OptionsStoreTest, ConfiguredDestinationIsSkippedPerRoot)
{
    settings.set_bandeau_grid("old-admin", 3, 2);
    settings.set_workspace_autoload("old-admin", 1);
    settings.set_bandeau_aspect("new-admin", 1);
    testsupport::LogCapture log;
    EXPECT_TRUE(settings.migrate_server_scoped("old-admin", "new-admin"));
    EXPECT_TRUE(
        log.has("[INFO] Settings :: migrate server scoped :: bandeau :: destination déjà configurée, reprise ignorée"));
    EXPECT_TRUE(log.has("[INFO] Settings :: migrate server scoped :: workspace :: 1 clés reprises"));
    EXPECT_EQ(settings.get_bandeau_grid_rows("new-admin"), 0);
    EXPECT_EQ(settings.get_bandeau_aspect("new-admin"), 1);
    EXPECT_EQ(settings.get_workspace_autoload("new-admin"), 1);
}

// Names the runs after their backing, so a failure reads as Ini or Native and not as an index.
INSTANTIATE_TEST_SUITE_P(Backings, OptionsStoreTest, ::testing::Values(Backing::Ini, Backing::Native),
                         [](const auto &info) { return info.param == Backing::Ini ? "Ini" : "Native"; });

} // namespace
