#pragma once

#include "settings/FavouriteConversionStore.h"

// The settings store of the live-view client: one plain object over a handle
// on the backing store, working on one favourite set fixed at construction.
// Its operations come from the store's parts: favourite groups and sets,
// window and strip layout, options and server scope, favourite records,
// their order and the conversion of older records.
class Settings final : public FavouriteConversionStore
{
public:
    // setName: a listed set name selects that set ("Défaut", and "Default"
    // when listed, the default set); an empty or unlisted name the stored
    // current set. On the native store, the first construction of the
    // process schedules the migration of older settings.
    explicit Settings(const QString &setName);
};
