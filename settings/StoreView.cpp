/*
 * Resolves keys relative to a stack of open groups into full keys of one sorted map, which other
 * views may share. Lookups and changes build the full key from the stack as it stands at that
 * moment, so beginGroup and endGroup must stay paired around them. Listing and removal walk the
 * run of neighbouring keys that share a prefix.
 */
#include "settings/StoreView.h"

namespace {

// A key as Qt reads it: no repeated, leading or trailing "/".
QString normalised(const QString &key)
{
    QString result;
    result.reserve(key.size());
    for (const QChar c : key) {
        // At most one trailing "/" gets through, so a single chop is enough below: "//a//b/" gives
        // "a/b/", then "a/b".
        if (c == QLatin1Char('/') && (result.isEmpty() || result.endsWith(QLatin1Char('/'))))
            continue;
        result.append(c);
    }
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

QStringList sortedUnique(QStringList names)
{
    names.sort();
    names.removeDuplicates();
    return names;
}

} // namespace

void StoreView::beginGroup(const QString &prefix)
{
    m_groups.append(normalised(prefix));
}

void StoreView::endGroup()
{
    if (!m_groups.isEmpty())
        m_groups.removeLast();
}

QString StoreView::group() const
{
    // An empty level leaves a doubled "/" in the join: "a", "", "b" give "a//b", then "a/b".
    return normalised(m_groups.join(QLatin1Char('/')));
}

QString StoreView::prefix() const
{
    const QString current = group();
    // The closing "/" keeps group "cam" from matching "camera/x".
    return current.isEmpty() ? current : current + QLatin1Char('/');
}

QString StoreView::fullKey(const QString &key) const
{
    return normalised(prefix() + normalised(key));
}

QStringList StoreView::childGroups() const
{
    const QString start = prefix();
    QStringList names;
    for (auto it = m_keys->lowerBound(start); it != m_keys->cend() && it.key().startsWith(start); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'), start.size());
        // Under "a/", the key "a/b/c" has its next slash at 3 and gives "b"; a key directly in the
        // group has none (-1).
        if (slash > 0)
            names << it.key().mid(start.size(), slash - start.size());
    }
    return sortedUnique(names);
}

QStringList StoreView::allKeys() const
{
    const QString start = prefix();
    QStringList names;
    for (auto it = m_keys->lowerBound(start); it != m_keys->cend() && it.key().startsWith(start); ++it)
        names << it.key().mid(start.size());
    return sortedUnique(names);
}

bool StoreView::contains(const QString &key) const
{
    return m_keys->contains(fullKey(key));
}

QVariant StoreView::value(const QString &key, const QVariant &fallback) const
{
    return m_keys->value(fullKey(key), fallback);
}

void StoreView::setValue(const QString &key, const QVariant &value)
{
    const QString full = fullKey(key);
    if (!full.isEmpty())
        m_keys->insert(full, value);
}

void StoreView::remove(const QString &key)
{
    const QString full = fullKey(key);
    // For the empty key at the root this stays empty, which every key starts with, so the loop
    // clears the map.
    const QString below = full.isEmpty() ? full : full + QLatin1Char('/');
    m_keys->remove(full);
    for (auto it = m_keys->lowerBound(below); it != m_keys->end() && it.key().startsWith(below);)
        it = m_keys->erase(it);
}
