#pragma once

#include "settings/StoreView.h"

#include <QString>

// Opens a group of a store view for the life of the object and closes it
// again, so that every operation leaves the view's group stack as it found
// it, early returns included.
class StoreGroup
{
public:
    StoreGroup(StoreView &view, const QString &path) : m_view(view) { m_view.beginGroup(path); }
    ~StoreGroup() { m_view.endGroup(); }
    StoreGroup(const StoreGroup &) = delete;
    StoreGroup &operator=(const StoreGroup &) = delete;

private:
    StoreView &m_view;
};
