#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>
#include <utility>

// Camera id -> display name. Passed by value (implicitly shared). `insert`
// renames an id already present, in its place; the camera-list readers
// (ZTFile) that take a table and return it with the new cameras added skip
// a present id, so there a camera keeps the first name it was listed with.
//
// It iterates in the order the cameras were first added, which is the order
// the day's camera lists name them. A hash of its own would give another
// order at every start (Qt seeds its hashes per process), and with it
// another first camera for the operator and another index.ztnfo.
class CameraNameTable
{
public:
    class const_iterator
    {
    public:
        const_iterator(const CameraNameTable *table, qsizetype at) : m_table(table), m_at(at) {}
        qint32 key() const { return m_table->m_order.at(m_at); }
        const QString &value() const { return *m_table->m_names.constFind(key()); }
        const QString &operator*() const { return value(); }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator &other) const = default;

    private:
        const CameraNameTable *m_table;
        qsizetype m_at;
    };
    using iterator = const_iterator;

    CameraNameTable() = default;
    CameraNameTable(std::initializer_list<std::pair<qint32, QString>> entries);

    // A new id goes last; a present one is renamed in its place.
    void insert(qint32 id, const QString &name);
    bool contains(qint32 id) const { return m_names.contains(id); }
    QString value(qint32 id, const QString &fallback = QString()) const { return m_names.value(id, fallback); }
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    QList<qint32> keys() const { return m_order; }
    QStringList values() const;

    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator cbegin() const { return const_iterator(this, 0); }
    const_iterator cend() const { return const_iterator(this, m_order.size()); }

    // The same cameras with the same names, in whatever order: what a
    // camera list on disk is compared by before it is written again.
    friend bool operator==(const CameraNameTable &a, const CameraNameTable &b) { return a.m_names == b.m_names; }

private:
    QList<qint32> m_order;
    QHash<qint32, QString> m_names;
};
