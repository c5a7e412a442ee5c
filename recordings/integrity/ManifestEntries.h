#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The entries of a day manifest ("hash.json", a JSON array of objects) in
// the few fields the check reads, packed: a day of many files lists tens of
// thousands of entries, and a parsed JSON tree of them took about a kilobyte
// an entry. The texts lie in one byte store, each as the length it shares
// with the same text of the entry before and the rest (UTF-8; a lower-case
// hex digest as its 32 bytes): neighbouring entries name files of the same
// folders, so an entry costs a few dozen bytes beside its digest. Every
// kRestart-th entry is whole, where a reading at an index starts.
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

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    Entry at(qsizetype index) const;

    // The entries one after another from the first, each read once.
    class Cursor
    {
    public:
        explicit Cursor(const ManifestEntries &entries) : m_entries(entries) {}
        Entry next() { return step(true); }

    private:
        friend class ManifestEntries;
        Entry step(bool wanted);
        QString readText(int field, bool wanted);

        const ManifestEntries &m_entries;
        qsizetype m_index = 0;
        qsizetype m_offset = 0;
        QByteArray m_previous[4]; // each text of the entry before, in its stored form
    };

private:
    static constexpr int kRestart = 16;
    static constexpr int kFields = 4;

    bool parseSlice(const char *begin, const char *end);
    void append(const Entry &entry);
    void appendText(int field, const QString &text);

    QByteArray m_store;                // every entry's texts, one after another
    std::vector<qsizetype> m_restarts; // where every kRestart-th entry begins in m_store
    qsizetype m_count = 0;
    // While parsing: each text of the entry before, in its stored form.
    QByteArray m_previous[kFields];
    char m_previousKind[kFields] = {};
};
