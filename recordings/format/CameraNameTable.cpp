/*
 * Keeps the order of ids in a list beside the hash of names; insert() must update both, since
 * values() and the iterators look up each listed id.
 */
#include "recordings/format/CameraNameTable.h"

CameraNameTable::CameraNameTable(std::initializer_list<std::pair<qint32, QString>> entries)
{
    for (const auto &[id, name] : entries)
        insert(id, name);
}

void CameraNameTable::insert(qint32 id, const QString &name)
{
    if (!m_names.contains(id))
        m_order.append(id);
    m_names.insert(id, name);
}

QStringList CameraNameTable::values() const
{
    QStringList names;
    names.reserve(m_order.size());
    for (const qint32 id : m_order)
        names.append(m_names.value(id));
    return names;
}
