/*
 * Moves favourites between the settings store and an INI file, and takes over the favourites of an
 * earlier store. Both file directions pass through a StoreView in memory: an export fills it from
 * the store, strips the passwords and then writes the chosen file, while an import loads the file
 * into it and then copies the accepted keys into the store. The copying functions open a
 * StoreGroup on each side, so the keys they handle are relative to those groups until the scope
 * ends. The store handle lives inside exportInto and importFrom, so it is released before the user
 * is told of the outcome.
 */
#include "settings/SettingsImportExport.h"

#include "app/UserDialogs.h"
#include "app/base/Http_singleton.h"
#include "app/base/Logging.h"
#include "settings/FavouritesFile.h"
#include "settings/Settings.h"
#include "settings/SettingsNames.h"
#include "settings/SettingsStore.h"
#include "settings/StoreGroup.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>

namespace {

const QString kLog = QStringLiteral("[INFO] Settings Import & Export :: ");

void info(const QString &text)
{
    logMessage(kLog + text);
}

// Looks the text up in one fixed context. When no translation is found, Qt returns the French
// source text itself.
QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsImportExport", text);
}

// Every key below the handle's current group, with its value.
QMap<QString, QVariant> keysBelow(StoreView &handle)
{
    QMap<QString, QVariant> keys;
    for (const QString &key : handle.allKeys())
        keys.insert(key, handle.value(key));
    return keys;
}

// Keys are relative to the group open on the handle. A key already there takes the new value, and
// keys missing from the map are left alone.
void writeKeys(StoreView &handle, const QMap<QString, QVariant> &keys)
{
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        handle.setValue(it.key(), it.value());
}

// Answers -1 when there is no group, so that the caller's + 1 gives the first id, 0. Ids are
// compared as numbers: "2" and "10" give 10, and the next id is 11. An id that is not a number
// counts as 0.
int highestGroupId(StoreView &handle)
{
    const QStringList ids = handle.childGroups();
    if (ids.isEmpty())
        return -1;
    int highest = 0;
    for (const QString &id : ids)
        highest = qMax(highest, id.toInt(nullptr, 10));
    return highest;
}

} // namespace

// Callers take an empty answer as a cancelled dialog and stop there.
QString SettingsImportExport::askSaveFile(const QString &proposed)
{
    return UserDialogs::current().chooseSaveFile(tr("Exporter les favoris"), proposed,
                                                 tr("Favoris VAVevari (*.ztfav)"));
}

QString SettingsImportExport::askOpenFile()
{
    return UserDialogs::current().chooseOpenFile(tr("Importer des favoris"), QDir::homePath(),
                                                 tr("Favoris VAVevari (*.ztfav);;Tous les fichiers (*)"));
}

void SettingsImportExport::tell(const QString &text)
{
    UserDialogs::current().tell(UserDialogs::Icon::Information, tr("Information"), text);
}

void SettingsImportExport::copy_settings(StoreView &destination, StoreView &source)
{
    info("copy_settings ");
    writeKeys(destination, keysBelow(source));
}

// Copies one group of the source into one group of the destination. Group records are numbered, so
// the same id can stand for different groups on the two sides; for them a collision of ids leads
// to a merge by name instead of an overwrite.
void SettingsImportExport::copy_settings_with_group(const QString &setSuffix, StoreView &destination, StoreView &source,
                                                    const QString &sourceGroup, const QString &destinationGroup)
{
    info("copy_settings with group : " + sourceGroup + " to " + destinationGroup);
    StoreGroup from(source, sourceGroup);
    StoreGroup to(destination, destinationGroup);
    // Other groups, such as the favourites themselves, are not keyed by a number and are copied
    // key for key.
    if (destinationGroup != "favoris_group" + setSuffix) {
        writeKeys(destination, keysBelow(source));
        return;
    }
    const QStringList sourceIds = source.childGroups();
    bool collision = false;
    QStringList presentNames;
    for (const QString &id : destination.childGroups()) {
        info("copy_settings with group :: source group " + id);
        if (sourceIds.contains(id)) {
            info("copy_settings with group :: source group contains " + id);
            collision = true;
        }
        presentNames << destination.value(id + "/group_name", QString()).toString();
    }
    // With no shared id the records can keep their ids without replacing one another.
    if (!collision) {
        writeKeys(destination, keysBelow(source));
        return;
    }
    // After one collision every source group is renumbered or skipped, even those whose own id was
    // free. With 0 "Nord" and 1 "Sud" in the destination and 0 "Nord" and 1 "Est" in the source,
    // "Nord" is skipped and "Est" is written as 2.
    for (const QString &id : sourceIds) {
        StoreGroup record(source, id);
        if (presentNames.contains(source.value("group_name", QString()).toString()))
            continue;
        // Worked out again for each record, so that a group added by the previous turn is counted
        // and the next one gets a higher id.
        const QString newId = QString::number(highestGroupId(destination) + 1);
        for (const QString &key : source.allKeys()) {
            info("copy_settings + copy ztapp_keys      " + key);
            destination.setValue(newId + "/" + key, source.value(key));
        }
    }
}

// Copies only what belongs to the group named groupText: its own record when the source is the
// group records, or the favourites filed under it when the source is the favourites. Any other
// source group copies nothing. Children keep their names or ids.
void SettingsImportExport::copy_settings_with_2_group(const QString &setSuffix, StoreView &destination,
                                                      StoreView &source, const QString &sourceGroup,
                                                      const QString &destinationGroup, const QString &groupText)
{
    info("copy_settings with 2 group");
    StoreGroup from(source, sourceGroup);
    StoreGroup to(destination, destinationGroup);
    const bool groupRecords = sourceGroup == "favoris_group" + setSuffix;
    const bool favourites = sourceGroup == "favoris" + setSuffix;
    if (!groupRecords && !favourites)
        return;
    for (const QString &child : source.childGroups()) {
        // Favourite names hold an address and a login: the log shows the id.
        const QString shown = favourites ? settingsnames::favouriteLogName(child) : child;
        info("copy_settings with 2 group :: open group " + shown);
        StoreGroup record(source, child);
        // The group itself, compared whole: a group whose name merely
        // contains the text is another group.
        const QString key = groupRecords ? QStringLiteral("group_name") : QStringLiteral("serv_group");
        if (source.value(key, QString()).toString() != groupText)
            continue;
        info("copy_settings with 2 group :: open dst_group " + shown);
        for (const QString &k : source.allKeys()) {
            if (favourites)
                info("copy_settings with 2 group :: keys : " + k);
            // Only the source stands inside the child here, so the destination key has to carry
            // the child's name.
            destination.setValue(child + "/" + k, source.value(k));
        }
    }
}

// Works on the view in memory, so the store keeps its passwords. The answer tells export_settings
// whether the user must be warned.
bool SettingsImportExport::dropPasswords(StoreView &file, const QString &prefix)
{
    bool dropped = false;
    for (const QString &top : file.childGroups()) {
        // The group records also begin with "favoris" but hold no favourites, so they are passed
        // over.
        if (!top.startsWith(prefix) || top.startsWith(QLatin1String("favoris_group")))
            continue;
        StoreGroup favourites(file, top);
        for (const QString &name : file.childGroups()) {
            if (!file.contains(name + "/serv_passwd"))
                continue;
            file.remove(name + "/serv_passwd");
            dropped = true;
        }
    }
    return dropped;
}

void SettingsImportExport::export_settings(const QString &setLabel, const QString &prefix, const QString &group)
{
    info("export_settings :: global fav :: " + setLabel);
    const QString folder = favouritesfile::exportFolder(QDir::homePath());
    const QString fileName = favouritesfile::exportFileName(setLabel, group, QDateTime::currentDateTime());
    info("export_settings :: dirPath + " + folder);
    const QString chosen = askSaveFile(folder + fileName);
    if (chosen.isEmpty())
        return;
    // The label becomes part of group names such as "favoris" + label, so it must be a plain name.
    // "all" is exempt because exportInto treats it as a request for every set, not as a suffix.
    if (setLabel != QLatin1String("all") && !settingsnames::isPlainName(setLabel)) {
        info("export_settings :: nom de jeu refusé");
        return;
    }
    // Filled completely before the chosen file is opened for writing, so a store that cannot be
    // read leaves an existing file untouched.
    StoreView destination;
    if (!exportInto(destination, setLabel, prefix, group)) {
        tell(tr(
            "Les favoris n'ont pas pu être lus : le magasin de réglages est occupé par un autre programme ou illisible. Réessayez dans un instant."));
        return;
    }
    // Must come before the loop that writes the file, or the passwords would reach it.
    const bool passwordsDropped = dropPasswords(destination, prefix);
    QSettings file(chosen, QSettings::IniFormat);
    for (auto it = destination.keys().cbegin(); it != destination.keys().cend(); ++it)
        file.setValue(it.key(), it.value());
    file.sync();
    if (passwordsDropped)
        tell(tr(
            "Les mots de passe des favoris ne sont pas exportés : ils restent protégés sur ce poste et devront être saisis à nouveau après l'importation."));
}

// Fills destination in one of three ways: every set for "all", one whole set when group is empty,
// otherwise one group of one set. Returns false when the store refused, in which case the content
// must not be used.
bool SettingsImportExport::exportInto(StoreView &destination, const QString &setLabel, const QString &prefix,
                                      const QString &group)
{
    // Held to the end, so that all the reads below belong to one operation.
    StoreHandle source = Settings::open_store_handle();
    const bool withGroups = prefix.contains(QLatin1String("favoris"));
    if (setLabel == QLatin1String("all")) {
        info("export_settings :: export all groups");
        copy_settings_with_group(QString(), destination, *source, "global_favorites", "global_favorites");
        const QStringList names = Settings(QString()).get_global_favorites_groupnames();
        for (QString name : names) {
            // The default set has no suffix in its keys: its favourites are under the bare prefix,
            // so its label is cleared before the names are built.
            if (name.contains(settingsnames::kDefaultSetLabel))
                name.clear();
            info("export_settings :: settings group name :: " + name);
            copy_settings_with_group(name, destination, *source, prefix + name, prefix + name);
            if (withGroups)
                copy_settings_with_group(name, destination, *source, "favoris_group" + name, "favoris_group" + name);
        }
    } else if (group.isEmpty()) {
        info("export_settings :: settings_group :: " + prefix);
        // Records the set's name in the file; importFrom reads this key to list the set in the
        // receiving store.
        destination.setValue("global_favorites/global_favorites_groupname", setLabel);
        copy_settings_with_group(setLabel, destination, *source, prefix + setLabel, prefix + setLabel);
        if (withGroups)
            copy_settings_with_group(setLabel, destination, *source, "favoris_group" + setLabel,
                                     "favoris_group" + setLabel);
    } else {
        info("export_settings :: settings_group :: " + prefix + " // " + group);
        // The source name carries the set suffix and the destination does not. For set "Nord",
        // "favorisNord/x" is written as "favoris/x", which an import places in the default set.
        copy_settings_with_2_group(setLabel, destination, *source, prefix + setLabel, prefix, group);
        if (withGroups)
            copy_settings_with_2_group(setLabel, destination, *source, "favoris_group" + setLabel, "favoris_group",
                                       group);
    }
    return !source.refused();
}

void SettingsImportExport::import_settings()
{
    const QString chosen = askOpenFile();
    info("import_settings + filename  " + chosen);
    if (chosen.isEmpty())
        return;
    StoreView file; // the file's keys; the file itself is only read
    {
        // Scoped so that the file is closed before the store is opened.
        const QSettings read(chosen, QSettings::IniFormat);
        for (const QString &key : read.allKeys())
            file.setValue(key, read.value(key));
    }
    // Read only after importFrom has returned, when its store handle has ended.
    bool failed = false;
    const QStringList leftOut = importFrom(file, &failed);
    if (!leftOut.isEmpty())
        info("import_settings :: " + QString::number(leftOut.size()) +
             " clé(s) hors des favoris laissée(s) de côté : " + leftOut.join(", "));
    if (failed)
        tell(tr(
            "Les favoris n'ont pas été importés : le magasin de réglages est occupé par un autre programme ou ne peut pas être enregistré. Réessayez dans un instant."));
}

// Copies the view into the store in two passes, first the group records and then the remaining
// keys, and returns the keys it did not accept.
QStringList SettingsImportExport::importFrom(StoreView &file, bool *failed)
{
    StoreHandle destination = Settings::open_store_handle();
    destination.reportTo(failed);
    // Present in the export of a single set, and it decides below how the file's global_favorites
    // keys are treated.
    const QString setName = file.value("global_favorites/global_favorites_groupname", QString()).toString();
    Settings settings{QString()};
    if (!setName.isEmpty() && settingsnames::isPlainName(setName)) {
        QStringList names = settings.get_global_favorites_groupnames();
        // A set already listed is left as it is and the current set does not change; only a new
        // set is added and made current.
        if (!names.contains(setName)) {
            names << setName;
            settings.set_global_favorites_groupnames(names);
            settings.set_global_favorites_current_groupname(setName);
        }
    }
    // Group records are merged by name where their ids collide, so that the
    // store's own groups are not overwritten.
    QStringList merged;
    for (const QString &top : file.childGroups()) {
        const QString suffix = top.mid(int(qstrlen("favoris_group")));
        if (top.startsWith(QLatin1String("favoris_group")) && settingsnames::isPlainName(suffix)) {
            // Passing top for both groups makes the destination equal "favoris_group" + suffix,
            // which selects the merge by name. For "favoris_groupNord" the suffix is "Nord".
            copy_settings_with_group(suffix, *destination, file, top, top);
            merged << top;
        }
    }
    QStringList leftOut;
    for (const QString &key : file.allKeys()) {
        // These groups were handled above. Copying their keys again under the file's ids would
        // overwrite the groups the merge preserved.
        if (merged.contains(key.section(QLatin1Char('/'), 0, 0)))
            continue;
        if (key.startsWith(QLatin1String("global_favorites/"))) {
            // With a named set, the list and the current set were settled above, so the file's own
            // values are not applied.
            if (!setName.isEmpty())
                continue;
            if (key.endsWith(QLatin1String("/global_favorites_groupnames")))
                settings.set_global_favorites_groupnames(file.value(key).toStringList());
            else if (key.endsWith(QLatin1String("/global_favorites_current_groupname")))
                settings.set_global_favorites_current_groupname(file.value(key).toString());
            else
                leftOut << key;
            continue;
        }
        if (!favouritesfile::isImportableKey(key)) {
            leftOut << key;
            continue;
        }
        destination->setValue(key, file.value(key));
    }
    return leftOut;
}

void SettingsImportExport::migrateOldConfiguration(const QString &label)
{
    migrateOldConfigurationFor(Http_singleton::instance()->settingsName(), label);
}

// Offers once to take over the earlier application's favourites. It acts only under one settings
// name, and only when the own store has no groups while the earlier one has some.
void SettingsImportExport::migrateOldConfigurationFor(const QString &settingsName, const QString &label)
{
    if (settingsName != QLatin1String("ZtAppSaffraEdition"))
        return;
    info("Application SAFFRA EDITION");
    const QString organisation = Http_singleton::instance()->settingsOrganization();
    const QString ownFile = SettingsStore::nativeStoreFile(organisation, settingsName);
    const QString earlierFile = SettingsStore::nativeStoreFile(organisation, QStringLiteral("ZtApp"));
    {
        // Both handles end with this block, so neither store is held while the question waits for
        // an answer.
        StoreHandle own(ownFile);
        StoreHandle earlier(earlierFile);
        const qsizetype ownGroups = own->childGroups().size();
        const qsizetype earlierGroups = earlier->childGroups().size();
        info("SAFFRA EDITION groups count  " + QString::number(ownGroups));
        info("ZTAPP groups count        " + QString::number(earlierGroups));
        // A refused store reads as empty, so a count of 0 proves nothing unless refused() is
        // checked too.
        if (ownGroups != 0 || earlierGroups < 1 || own.refused() || earlier.refused())
            return;
    }

    UserDialogs::Question question;
    question.icon = UserDialogs::Icon::Information;
    question.text = QStringLiteral("Ancienne configuration détectée");
    question.informativeText = QStringLiteral("Souhaitez-vous réaliser l'importation ?");
    question.noText = QStringLiteral("Non");
    question.yesText = QStringLiteral("Oui");
    question.staysOnTop = true;
    const bool accepted = UserDialogs::current().ask(question);
    // Asked again under the lock: another process may have taken it over
    // while the user answered.
    StoreHandle own(ownFile);
    StoreHandle earlier(earlierFile);
    if (!own->childGroups().isEmpty())
        return;
    if (accepted) {
        copy_settings_with_group(label, *own, *earlier, "favoris" + label, "favoris" + label);
        copy_settings_with_group(label, *own, *earlier, "favoris_group" + label, "favoris_group" + label);
        own->setValue("favoris_imported/import", "1");
    } else {
        // Either answer writes under favoris_imported, which gives the own store a group. The
        // count above is then no longer 0 and the question does not come back at the next start.
        own->setValue("favoris_imported/import", "0");
    }
}
