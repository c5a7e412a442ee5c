// Favourite groups of a set, the list of set names and the set labels.
#include "settings/Settings.h"
#include "tests/common/LogCapture.h"
#include "tests/settings/TempStore.h"

#include <gtest/gtest.h>

namespace {

// GetParam() picks the backing, so each TEST_P body below runs once on an Ini store and once on a
// Native one. Handles from Settings::open_store_handle reach the same temporary store as settings
// does.
class FavouriteGroupStoreTest : public ::testing::TestWithParam<Backing>
{
protected:
    // Declared before settings so that the store is in place while Settings is constructed and
    // destroyed.
    TempStore temp{GetParam()};
    Settings settings{QString()};
};

TEST_P(FavouriteGroupStoreTest, NewStoreHasOnlyTheDefaultSetAndNoGroup)
{
    EXPECT_EQ(settings.get_global_favorites_groupnames(), QStringList({"Défaut"}));
    EXPECT_EQ(settings.get_global_favorites_current_groupname(), "");
    // -1 stands for no group at all, so the first group added gets -1 + 1 = 0.
    EXPECT_EQ(settings.get_last_favoris_group(), -1);
    settings.add_favoris_group("Entrée");
    EXPECT_EQ(settings.get_favoris_group_id("Entrée"), "0");
}

TEST_P(FavouriteGroupStoreTest, SetNameListGetsDefaultInFrontOnlyWhenMissing)
{
    struct Row
    {
        const char *name;
        QStringList stored;
        QStringList read;
    } rows[] = {
        {"two names", {"A", "B"}, {"Défaut", "A", "B"}},
        {"Défaut already listed", {"A", "Défaut"}, {"A", "Défaut"}},
        {"lower-case spelling does not count", {"défaut"}, {"Défaut", "défaut"}},
    };
    for (const Row &row : rows) {
        settings.set_global_favorites_groupnames(row.stored);
        EXPECT_EQ(settings.get_global_favorites_groupnames(), row.read) << row.name;
        // The default name is added only to the list that is returned; the stored value must stay
        // as written, {"A", "B"} in the first row.
        StoreHandle raw = Settings::open_store_handle();
        EXPECT_EQ(raw->value("global_favorites/global_favorites_groupnames").toStringList(), row.stored) << row.name;
    }
}

TEST_P(FavouriteGroupStoreTest, GroupRecordRoundTrip)
{
    settings.add_favoris_group("Parking");
    EXPECT_EQ(settings.get_favoris_group_name("0"), "Parking");
    EXPECT_FALSE(settings.get_favoris_group_collapsed("0"));
    EXPECT_EQ(settings.get_favoris_group_color("0"), "");
    settings.set_favoris_group_collapsed("0", true);
    settings.set_favoris_group_color("0", "#ff8800");
    // A second object on the same set must see both values, which shows that they reached the
    // store.
    Settings other{QString()};
    EXPECT_TRUE(other.get_favoris_group_collapsed("0"));
    EXPECT_EQ(other.get_favoris_group_color("0"), "#ff8800");
}

TEST_P(FavouriteGroupStoreTest, GroupWithoutNameKeyReadsAsItsId)
{
    settings.add_favoris_group("A");
    // The colour keeps group 0 in existence once its name key is removed below.
    settings.set_favoris_group_color("0", "red");
    StoreHandle raw = Settings::open_store_handle();
    raw->remove("favoris_group/0/group_name");
    EXPECT_EQ(settings.get_favoris_group_name("0"), "0");
    EXPECT_EQ(settings.get_favoris_group_names(), QStringList({"0"}));
    // The lookup goes by the stored name, empty here, and not by the id that
    // get_favoris_group_name gives in its place.
    EXPECT_EQ(settings.get_favoris_group_id(""), "0");
}

TEST_P(FavouriteGroupStoreTest, NewIdIsOneAboveTheHighestNumericId)
{
    testsupport::LogCapture log;
    StoreHandle raw = Settings::open_store_handle();
    raw->setValue("favoris_group/3/group_name", "trois");
    raw->setValue("favoris_group/0/group_name", "zéro");
    // The order of writing does not matter: 3 was written before 0 and still counts as the
    // highest, so the next id is 4 and the gap at 1 and 2 stays.
    EXPECT_EQ(settings.get_last_favoris_group(), 3);
    EXPECT_TRUE(log.has("[INFO] Settings ::get_last_favoris_group + 3"));
    settings.add_favoris_group("quatre");
    EXPECT_EQ(settings.get_favoris_group_id("quatre"), "4");

    raw->remove("favoris_group");
    raw->setValue("favoris_group/x/group_name", "texte");
    raw->setValue("favoris_group/-2/group_name", "négatif");
    // Ids that are text or negative give 0 and not -1, so the next id is 1, where an empty store
    // would give 0.
    EXPECT_EQ(settings.get_last_favoris_group(), 0);
    settings.add_favoris_group("suivant");
    EXPECT_EQ(settings.get_favoris_group_id("suivant"), "1");
}

TEST_P(FavouriteGroupStoreTest, SharedNamesFindTheLastAndRemoveAll)
{
    settings.add_favoris_group("Double");
    settings.add_favoris_group("Seul");
    settings.add_favoris_group("Double");
    // Groups 0 and 2 share the name and the later one is returned; the comparison is
    // case-sensitive.
    EXPECT_EQ(settings.get_favoris_group_id("Double"), "2");
    EXPECT_EQ(settings.get_favoris_group_id("double"), "");
    testsupport::LogCapture log;
    settings.remove_child("Double");
    EXPECT_EQ(log.count("[INFO] Settings ::remove child + Double"), 2);
    EXPECT_EQ(settings.get_favoris_group_names(), QStringList({"Seul"}));
}

TEST_P(FavouriteGroupStoreTest, WritesToAMissingGroupCreateNothing)
{
    settings.add_favoris_group("A");
    settings.set_favoris_group_color("7", "blue");
    settings.set_favoris_group_collapsed("7", true);
    StoreHandle raw = Settings::open_store_handle();
    // The whole key list is compared because a lone colour key under id 7 would already count as a
    // group.
    EXPECT_EQ(raw->allKeys(), QStringList({"favoris_group/0/group_name"}));
    EXPECT_EQ(settings.get_favoris_group_name("7"), "");
}

TEST_P(FavouriteGroupStoreTest, GroupsBelongToTheirSet)
{
    settings.set_global_favorites_groupnames({"Atelier"});
    Settings atelier("Atelier");
    atelier.add_favoris_group("Dans l'atelier");
    EXPECT_EQ(settings.get_last_favoris_group(), -1);
    EXPECT_EQ(atelier.get_favoris_group_names(), QStringList({"Dans l'atelier"}));
}

// The lambda names the two runs, which GoogleTest would otherwise number.
INSTANTIATE_TEST_SUITE_P(Backings, FavouriteGroupStoreTest, ::testing::Values(Backing::Ini, Backing::Native),
                         [](const auto &info) { return info.param == Backing::Ini ? "Ini" : "Native"; });

TEST(FavouriteGroupLabels, NormalizeGroupLabel)
{
    struct Row
    {
        const char *name;
        QString label;
        QString suffix;
    } rows[] = {
        {"default label", "Défaut", ""},
        {"longer label holding it", "Mes Défauts", ""},
        {"all sets", "Tous les groupes", "all"},
        {"lower-case spelling", "défaut", "défaut"},
        {"other label", "Atelier", "Atelier"},
        {"empty", "", ""},
    };
    // Any label holding "Défaut" gives the empty suffix of the default set, so "Mes Défauts" does
    // too, while "défaut" passes through unchanged.
    for (const Row &row : rows)
        EXPECT_EQ(Settings::normalize_group_label(row.label), row.suffix) << row.name;
}

} // namespace
