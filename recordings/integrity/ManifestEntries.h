#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The entries of a day manifest ("hash.json", a JSON array of objects) in
// the few fields the check reads, packed: a day of many files lists tens of
// thousands of entries, and a parsed JSON tree of them took about a kilobyte
// an entry. Each entry keeps its four texts in one shared byte store (UTF-8,
// a lower-case hex digest as its 32 bytes) and costs little more than its
// paths.
//
// parse() reads the text in place, a slice of elements at a time, and gives
// exactly what QJsonDocument::fromJson(text).array() would: no entry at all
// when the text is not one well-formed JSON array.
class ManifestEntries
{
public:
    struct Entry
    {
        bool isObject = false; // an element that is not an object reads as an empty one
        QString file, absolutePath, path, sha256;
    };

    static ManifestEntries parse(const char *text, qsizetype length);

    qsizetype size() const { return qsizetype(m_starts.size()); }
    bool isEmpty() const { return m_starts.empty(); }
    Entry at(qsizetype index) const;

private:
    bool parseSlice(const char *begin, const char *end);
    void append(const Entry &entry);
    void appendText(const QString &text, bool digest);
    QString readText(qsizetype *offset) const;

    QByteArray m_store;                // every entry's texts, one after another
    std::vector<qsizetype> m_starts;   // where each entry begins in m_store
};
