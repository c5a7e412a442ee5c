#pragma once

#include "update/UpdateAsset.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

// The packages of an apps-list answer, in the answer's key order, with the
// "download_link" and the "url" of each.
struct AppsList
{
    QList<UpdateAsset> packages;
    QStringList links;
    QList<QUrl> urls;
};

// What a catalogue query gives its caller.
struct AppsListAnswer
{
    // The download addresses; engaged only when at least one was taken.
    std::optional<QList<QUrl>> urls;
    // The package of each address; engaged once an apps list was read (then
    // it replaces the caller's list, possibly with an empty one), absent when
    // the query failed (the caller's list is left as it was).
    std::optional<QList<UpdateAsset>> packages;
};
