// Main window placement and camera strip layout.
#include "settings/Settings.h"
#include "tests/common/LogCapture.h"
#include "tests/settings/TempStore.h"

#include <gtest/gtest.h>

namespace {

// The parameter picks the backing, so a test body here runs against the INI file and again against
// the native store. GoogleTest builds a new fixture for each run, so a test starts with an empty
// store and cannot see the values of another.
class StripLayoutStoreTest : public ::testing::TestWithParam<Backing>
{
protected:
    // Must stay declared before settings. Members are constructed in declaration order, so the
    // store is redirected before the Settings object exists, and they are destroyed in reverse, so
    // that object is gone before the previous folders come back.
    TempStore temp{GetParam()};
    Settings settings{QString()};
};

TEST_P(StripLayoutStoreTest, NewStoreDefaults)
{
    // A width of -1 marks a placement that was never saved. It differs from a default QRect, whose
    // width is 0.
    EXPECT_EQ(settings.get_geometry(), QRect(0, 0, -1, -1));
    EXPECT_EQ(settings.get_geometry().width(), -1);
    EXPECT_TRUE(settings.get_geometry_maximized());

    const QString s = "A";
    // Overlay and top start at 1, unlike the strip values in the loop below, which start at 0.
    EXPECT_EQ(settings.get_bandeau_overlay(s), 1);
    EXPECT_EQ(settings.get_bandeau_top(s), 1);
    for (int value : {settings.get_bandeau_ActiveCams(s), settings.get_bandeau_orientation(s),
                      settings.get_bandeau_qualite(s), settings.get_bandeau_aspect(s),
                      settings.get_bandeau_autolaunch(s), settings.get_bandeau_grid_cols(s),
                      settings.get_bandeau_grid_rows(s), settings.get_bandeau_motion(s),
                      settings.get_bandeau_timestamp(s)})
        EXPECT_EQ(value, 0);
    EXPECT_EQ(settings.get_bandeau_geometry(s), (std::array<int, 4>{0, 0, -1, -1}));
    // Row and column -1 mean that the cell has no place in the grid yet, since 0 could be a real
    // position. The spans start at 1, the smallest size a cell can have.
    EXPECT_EQ(settings.get_bandeau_cell_row(s, 3), -1);
    EXPECT_EQ(settings.get_bandeau_cell_col(s, 3), -1);
    EXPECT_EQ(settings.get_bandeau_cell_row_span(s, 3), 1);
    EXPECT_EQ(settings.get_bandeau_cell_col_span(s, 3), 1);
    // Here -1 means not set for this cell. It has to differ from 0, which a cell can store, as
    // timestamp and motion do in the round trip below.
    for (int value : {settings.get_bandeau_camera_quality(s, 3), settings.get_bandeau_cell_timestamp(s, 3),
                      settings.get_bandeau_cell_aspect(s, 3), settings.get_bandeau_cell_motion(s, 3),
                      settings.get_bandeau_cell_overlay(s, 3), settings.get_bandeau_camera_id(s, 3)})
        EXPECT_EQ(value, -1);
    // Unlike the camera id, an unset index reads as 0 and so looks the same as a stored 0.
    EXPECT_EQ(settings.get_bandeau_camera_index(s, 3), 0);
}

TEST_P(StripLayoutStoreTest, RoundTripThroughAFreshObject)
{
    settings.set_geometry(5, 6, 1600, 900, false);
    // Top and overlay are written as 0 because they default to 1, so a write that got lost would
    // show.
    settings.set_bandeau("A", 4, 1, 2, 0, 0, 1);
    settings.set_bandeau_aspect("A", 3);
    settings.set_bandeau_autolaunch("A", 1);
    settings.set_bandeau_timestamp("A", 2);
    // Rows come first, then columns; the two differ so that a swap would be noticed.
    settings.set_bandeau_grid("A", 2, 3);
    settings.set_bandeau_geometry("A", 1, 2, 640, 480);
    settings.set_bandeau_camera("A", 12, "Quai", "12", 5);
    settings.set_bandeau_cell("A", 12, 1, 2, 2, 1, 3, 0, 1, 0, 1);

    // The first object is still alive, so its values must reach the store without waiting for its
    // destructor. The braces matter too: with round brackets this line would declare a function.
    Settings r{QString()};
    EXPECT_EQ(r.get_geometry(), QRect(5, 6, 1600, 900));
    EXPECT_FALSE(r.get_geometry_maximized());
    EXPECT_EQ(r.get_bandeau_ActiveCams("A"), 4);
    EXPECT_EQ(r.get_bandeau_orientation("A"), 1);
    EXPECT_EQ(r.get_bandeau_qualite("A"), 2);
    EXPECT_EQ(r.get_bandeau_top("A"), 0);
    EXPECT_EQ(r.get_bandeau_overlay("A"), 0);
    EXPECT_EQ(r.get_bandeau_motion("A"), 1);
    EXPECT_EQ(r.get_bandeau_aspect("A"), 3);
    EXPECT_EQ(r.get_bandeau_autolaunch("A"), 1);
    EXPECT_EQ(r.get_bandeau_timestamp("A"), 2);
    EXPECT_EQ(r.get_bandeau_grid_rows("A"), 2);
    EXPECT_EQ(r.get_bandeau_grid_cols("A"), 3);
    EXPECT_EQ(r.get_bandeau_geometry("A"), (std::array<int, 4>{1, 2, 640, 480}));
    EXPECT_EQ(r.get_bandeau_camera_id("A", 12), 12);
    EXPECT_EQ(r.get_bandeau_camera_index("A", 12), 5);
    const std::array<int, 9> cell{r.get_bandeau_cell_row("A", 12),        r.get_bandeau_cell_col("A", 12),
                                  r.get_bandeau_cell_row_span("A", 12),   r.get_bandeau_cell_col_span("A", 12),
                                  r.get_bandeau_camera_quality("A", 12),  r.get_bandeau_cell_timestamp("A", 12),
                                  r.get_bandeau_cell_aspect("A", 12),     r.get_bandeau_cell_motion("A", 12),
                                  r.get_bandeau_cell_overlay("A", 12)};
    EXPECT_EQ(cell, (std::array<int, 9>{1, 2, 2, 1, 3, 0, 1, 0, 1}));

    // The name is read through its raw key, which also fixes the key layout that existing stores
    // rely on.
    StoreHandle raw = Settings::open_store_handle();
    EXPECT_EQ(raw->value("bandeau/A/visu_bandeau/camera12/bandeau_camera_name").toString(), "Quai");
}

TEST_P(StripLayoutStoreTest, CellsAndStripsAreIndependent)
{
    settings.set_bandeau_cell("A", 7, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(settings.get_bandeau_cell_row("B", 7), -1);
    // Cell 70 begins with the digits of cell 7, so a key matched by prefix would be caught here
    // and, in the other direction, by the last check.
    EXPECT_EQ(settings.get_bandeau_cell_row("A", 70), -1);
    settings.set_bandeau_cell("A", 70, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    EXPECT_EQ(settings.get_bandeau_cell_row("A", 7), 1);
}

TEST_P(StripLayoutStoreTest, CameraIdTextReadsAsAnInteger)
{
    settings.set_bandeau_camera("A", 1, "n", "12", 0);
    // Text that is no number reads as 0, as QString::toInt gives on failure, which keeps it apart
    // from the -1 of an id that was never stored.
    settings.set_bandeau_camera("A", 2, "n", "douze", 0);
    EXPECT_EQ(settings.get_bandeau_camera_id("A", 1), 12);
    EXPECT_EQ(settings.get_bandeau_camera_id("A", 2), 0);
}

TEST_P(StripLayoutStoreTest, ServerScopedStripNameIsOneGroupDeeper)
{
    // QSettings folds the double slash into one, so the part after it becomes a subgroup of Mur.
    // The raw key below therefore has a single slash, and the plain strip Mur still reads its
    // default of 0.
    const QString scoped = "Mur//10.0.0.5:443-admin";
    settings.set_bandeau_grid(scoped, 4, 4);
    EXPECT_EQ(settings.get_bandeau_grid_rows(scoped), 4);
    StoreHandle raw = Settings::open_store_handle();
    EXPECT_EQ(raw->value("bandeau/Mur/10.0.0.5:443-admin/visu_bandeau/bandeau_grid_rows").toInt(), 4);
    EXPECT_EQ(settings.get_bandeau_grid_rows("Mur"), 0);
}

TEST_P(StripLayoutStoreTest, ActiveCamsReadIsLogged)
{
    // Capture starts before the two reads. They leave one line between them, so the orientation
    // read is silent.
    testsupport::LogCapture log;
    settings.get_bandeau_ActiveCams("Hall");
    settings.get_bandeau_orientation("Hall");
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.has("[INFO] Settings :: get_bandeau_ActiveCams + Hall"));
}

INSTANTIATE_TEST_SUITE_P(Backings, StripLayoutStoreTest, ::testing::Values(Backing::Ini, Backing::Native),
                         [](const auto &info) { return info.param == Backing::Ini ? "Ini" : "Native"; });

} // namespace
