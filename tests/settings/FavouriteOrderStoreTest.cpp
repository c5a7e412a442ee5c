// Favourite ids, group positions and their repairs, filing in groups, moves
// between sets and removals.
#include "tests/common/LogCapture.h"
#include "tests/settings/FavouriteFixture.h"

namespace {

// Adds raw record writing to the fixture, so that a test can start from ids and positions that are
// missing, doubled or out of order, and then watch how the Settings methods repair or use them.
class FavouriteOrderStoreTest : public FavouriteFixture
{
protected:
    // A bare favourite record: id (none when -2), group, position (none when -2).
    void put(const QString &name, int id, const QString &group, int position)
    {
        StoreHandle handle = Settings::open_store_handle();
        handle->beginGroup("favoris/" + name);
        // Written in every case, so that the record exists even when id, group and position are
        // all left out.
        handle->setValue("1", "");
        if (id != -2)
            handle->setValue("0", id);
        if (!group.isEmpty())
            handle->setValue("serv_group", group);
        if (position != -2)
            handle->setValue("serv_group_position", position);
        handle->endGroup();
    }
    // A missing position also reads as 0 here; a test that must tell the two apart asks raw()
    // whether the value is valid.
    int position(const QString &name) const { return raw(name, "serv_group_position").toInt(); }
    QStringList groupOrder(const QString &group)
    {
        // This call can itself rewrite positions, so it has to come before the sort reads them. It
        // returns the names in store order, not by position.
        QStringList names = settings.get_favoris_list_for_group(group);
        std::stable_sort(names.begin(), names.end(),
                         [&](const QString &a, const QString &b) { return position(a) < position(b); });
        return names;
    }
};

TEST_F(FavouriteOrderStoreTest, LastIdRules)
{
    EXPECT_EQ(settings.get_last_favoris_id(), -1);
    put("0-a-l", 0, "", -2);
    put("5-b-l", 5, "", -2);
    EXPECT_EQ(settings.get_last_favoris_id(), 5);
    StoreHandle handle = Settings::open_store_handle();
    handle->remove("favoris");
    put("a-l", -2, "", -2);
    put("b-l", -2, "", -2);
    // Records without an id count as id 0, so the result is 0 and not -1, and two of them already
    // make a duplicate.
    EXPECT_EQ(settings.get_last_favoris_id(), 0);
    EXPECT_TRUE(settings.has_duplicate_favoris_id(QString()));
}

TEST_F(FavouriteOrderStoreTest, AddToGroupAtAPosition)
{
    // arg() replaces both %1 marks at once, so i = 2 gives "2-h2-l".
    for (int i = 0; i < 5; ++i)
        put(QString("%1-h%1-l").arg(i), i, "G", i);
    // Position 2 puts the newcomer between "1-h1-l" and "2-h2-l", and the later ones move back.
    // Its name keeps the leading 9 although the stored id is 2, so the number in a name need not
    // match key "0".
    settings.add_favoris_to_group("9-new-l", "G", 2);
    EXPECT_EQ(raw("9-new-l", "0").toString(), "2") << "the position as its id";
    EXPECT_EQ(groupOrder("G"), QStringList({"0-h0-l", "1-h1-l", "9-new-l", "2-h2-l", "3-h3-l", "4-h4-l"}));

    settings.add_favoris_to_group("7-first-l", "H", -1);
    // Six favourites exist by now. The expected 6 follows a run of ids from 0 to 5, not the
    // highest id written above, which is 4.
    EXPECT_EQ(raw("7-first-l", "0").toString(), "6") << "next id when the position is -1";
    EXPECT_EQ(position("7-first-l"), 0);

    for (int i = 0; i < 3; ++i)
        put(QString("%1-k%1-l").arg(10 + i), 10 + i, "K", i);
    // Group K holds positions 0 to 2, so a request for 10 lands at 3, right after the last one.
    settings.add_favoris_to_group("20-last-l", "K", 10);
    EXPECT_EQ(position("20-last-l"), 3);
}

TEST_F(FavouriteOrderStoreTest, AddExistingFavouriteReKeysIt)
{
    put("3-A-L", 3, "Old", 0);
    // Sets the highest id to 8, from which the new key "9-A-L" below follows.
    put("8-B-L", 8, "", -2);
    {
        StoreHandle handle = Settings::open_store_handle();
        // An extra field, to show that re-keying carries over more than the id, group and
        // position.
        handle->setValue("favoris/3-A-L/serv_qualite", "HD");
    }
    testsupport::LogCapture log;
    settings.add_favoris_to_group("3-A-L", "New", 0);
    EXPECT_TRUE(log.has("le favori existe déjà, re-clé"));
    EXPECT_FALSE(settings.get_favoris_names().contains("3-A-L"));
    EXPECT_EQ(raw("9-A-L", "0").toString(), "9");
    EXPECT_EQ(raw("9-A-L", "serv_group").toString(), "New");
    EXPECT_EQ(raw("9-A-L", "serv_qualite").toString(), "HD");
    EXPECT_EQ(position("9-A-L"), 0);

    put("A-L", 1, "Old", 4);
    settings.add_favoris_to_group("A-L", "New", 0);
    EXPECT_EQ(raw("A-L", "serv_group").toString(), "Old") << "a two-part name only logs";
}

TEST_F(FavouriteOrderStoreTest, InsertIntoItsOwnGroupIsAnError)
{
    put("0-a-l", 0, "G", 0);
    put("1-b-l", 1, "G", 1);
    put("2-c-l", 2, "H", 5);
    testsupport::LogCapture log;
    settings.insert_favoris_id("0-a-l", "G", 0);
    // The count covers this one refused call: the favourite stays in G and three error lines are
    // logged.
    EXPECT_EQ(log.count("[ERROR] Settings :: insert_favoris_id"), 3);
    EXPECT_EQ(raw("0-a-l", "serv_group").toString(), "G");
    settings.insert_favoris_id("2-c-l", "G", 2);
    EXPECT_EQ(raw("2-c-l", "serv_group").toString(), "G");
    // The old position 5 in H is above G's highest, 1, so the result is 5 + 1 = 6 and not the 2
    // that was asked for.
    EXPECT_EQ(position("2-c-l"), 6) << "above the group's positions and its own old one";
}

TEST_F(FavouriteOrderStoreTest, ListForGroupRepairsDuplicateAndMissingPositions)
{
    put("0-a-l", 0, "G", 4);
    put("1-b-l", 1, "G", -2);
    put("2-c-l", 2, "G", 4);
    testsupport::LogCapture log;
    EXPECT_EQ(settings.get_favoris_list_for_group("G"), QStringList({"0-a-l", "1-b-l", "2-c-l"}));
    EXPECT_EQ(log.count("[INFO] Settings :: get favoris list for group G :: patch position"), 1);
    // The doubled 4 sets off a renumbering from 0. Favourites that had a position come first, in
    // store order, so a gets 0 and c gets 1; b had none and goes last with 2.
    EXPECT_EQ(position("0-a-l"), 0);
    EXPECT_EQ(position("2-c-l"), 1);
    EXPECT_EQ(position("1-b-l"), 2);

    put("3-d-l", 3, "H", 0);
    put("4-e-l", 4, "H", -2);
    log.clear();
    settings.get_favoris_list_for_group("H");
    EXPECT_EQ(log.count("patch position"), 0) << "one missing position is no duplicate";
    // Asked of the raw value because position() would give 0 for a missing key as well.
    EXPECT_FALSE(raw("4-e-l", "serv_group_position").isValid());

    EXPECT_TRUE(settings.get_favoris_list_for_group("Vide").isEmpty());
    // An empty group logs the patch line too, although it has no position to change.
    EXPECT_EQ(log.count("get favoris list for group Vide :: patch position"), 1);
}

TEST_F(FavouriteOrderStoreTest, FavouritesWithoutIdsAreRenumberedInStoreOrder)
{
    put("a-x", -2, "G", 0);
    put("b-x", -2, "G", 1);
    put("c-x", 7, "G", 2);
    settings.get_favoris_list_for_group("G");
    // Two records without an id count as duplicates, so the whole set is numbered again from 0,
    // and c-x goes from 7 to 2.
    EXPECT_EQ(raw("a-x", "0").toInt(), 0);
    EXPECT_EQ(raw("b-x", "0").toInt(), 1);
    EXPECT_EQ(raw("c-x", "0").toInt(), 2);
}

TEST_F(FavouriteOrderStoreTest, MoveToAnotherSet)
{
    put("3-A-L", 3, "G", 1);
    {
        StoreHandle handle = Settings::open_store_handle();
        handle->setValue("favoris/3-A-L/serv_auto_connect", "true");
        handle->setValue("favoris/3-A-L/serv_port", "443");
        handle->setValue("favorisAtelier/0-X-Y/0", 0);
        // The target set's highest id is 4, so the favourite arrives there with id 5, also used in
        // its new name and as its position.
        handle->setValue("favorisAtelier/4-Z-W/0", 4);
    }
    settings.move_favoris_to_set("3-A-L", "Atelier");
    EXPECT_FALSE(settings.get_favoris_names().contains("3-A-L"));
    EXPECT_EQ(raw("5-A-L", "0", "Atelier").toInt(), 5);
    EXPECT_EQ(raw("5-A-L", "serv_group_position", "Atelier").toInt(), 5);
    EXPECT_EQ(raw("5-A-L", "serv_port", "Atelier").toString(), "443");
    // The group and the auto-connect flag stay behind, while other fields such as the port travel
    // along.
    EXPECT_FALSE(raw("5-A-L", "serv_group", "Atelier").isValid());
    EXPECT_FALSE(raw("5-A-L", "serv_auto_connect", "Atelier").isValid());

    put("1-B-L", 1, "", 0);
    settings.move_favoris_to_set("1-B-L", "Défaut");
    // Neither call moves a favourite: the first names the set it is already in, the second a name
    // without a hyphen.
    settings.move_favoris_to_set("sanstiret", "Atelier");
    EXPECT_TRUE(settings.get_favoris_names().contains("1-B-L"));
    settings.set_global_favorites_groupnames({"Atelier"});
    Settings atelier("Atelier");
    atelier.move_favoris_to_set("5-A-L", "Défaut");
    // Only "1-B-L" is left in the default set, so the returning favourite gets id 1 + 1 = 2 and
    // not its former 3.
    EXPECT_TRUE(settings.get_favoris_names().contains("2-A-L"));
}

TEST_F(FavouriteOrderStoreTest, Removals)
{
    put("0-a-l", 0, "G", 0);
    put("0-b-l", 0, "G", 1);
    put("2-c-l", 2, "G", 2);
    EXPECT_FALSE(settings.remove_favoris_by_name("9-z-l"));
    EXPECT_EQ(settings.get_favoris_names().size(), 3);
    // Text that is no number acts as id 0, and both favourites with that id are removed in one
    // call.
    EXPECT_TRUE(settings.remove_favoris_with_id("abc"));
    EXPECT_EQ(settings.get_favoris_names(), QStringList({"2-c-l"}));
    EXPECT_TRUE(settings.remove_favoris_by_name("2-c-l"));
    put("h-l", 1, "", -2);
    // Address and login are joined to the two-part name "h-l", the form without a leading id.
    settings.remove_favoris("h", "l");
    EXPECT_TRUE(settings.get_favoris_names().isEmpty());
}

TEST_F(FavouriteOrderStoreTest, RemoveAllGroupsKeepsFavourites)
{
    settings.add_favoris_group("G");
    put("0-a-l", 0, "G", 3);
    settings.remove_all_favoris_groups();
    EXPECT_EQ(settings.get_last_favoris_group(), -1);
    EXPECT_EQ(raw("0-a-l", "serv_group").toString(), "");
    // Only the tie to the group is undone; the position stays at 3.
    EXPECT_EQ(position("0-a-l"), 3);
}

} // namespace
