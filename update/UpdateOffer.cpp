/*
 * Derives display texts from the offer's package, and gives an empty string when the offer holds
 * no package.
 */
#include "update/UpdateOffer.h"

#include "update/ReleaseRules.h"

QString UpdateOffer::releaseDate() const
{
    if (!asset || asset->buildStamp <= 0)
        return {};
    return ReleaseRules::formatBuildStamp(asset->buildStamp);
}

QString UpdateOffer::assetName() const
{
    if (!asset)
        return {};
    return asset->name.isEmpty() ? asset->url.fileName() : asset->name;
}
