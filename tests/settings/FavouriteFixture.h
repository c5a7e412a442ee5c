#pragma once

#include "app/base/DeploymentSettings.h"
#include "settings/Settings.h"
#include "tests/common/TestSupport.h"
#include "tests/settings/TempStore.h"

#include <gtest/gtest.h>

// A store in a temporary folder with a field key of the tests' own.
class FavouriteFixture : public ::testing::Test
{
protected:
    static constexpr const char *kFieldKey = "1122334455667788";

    FavouriteFixture() { useFieldKey(kFieldKey); }
    ~FavouriteFixture() override { DeploymentSettings::setPathOverride({}); }

    void useFieldKey(const QString &hexKey)
    {
        testsupport::writeDeploymentSettings(temp.root(), {{"settings/favorite_field_key", hexKey}});
    }
    // The raw value of a favourite's key in the store.
    QVariant raw(const QString &name, const QString &key, const QString &set = {}) const
    {
        StoreHandle handle = Settings::open_store_handle();
        return handle->value("favoris" + set + "/" + name + "/" + key);
    }
    QStringList rawKeys(const QString &name) const
    {
        StoreHandle handle = Settings::open_store_handle();
        handle->beginGroup("favoris/" + name);
        QStringList keys = handle->allKeys();
        handle->endGroup();
        keys.sort();
        return keys;
    }

    TempStore temp{Backing::Native};
    Settings settings{QString()};
};
