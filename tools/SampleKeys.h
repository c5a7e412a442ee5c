#pragma once

#include <QByteArray>
#include <QString>

namespace sampleexport {

// The key material the server encrypts an export with, as the player's
// deployment settings hold it.
struct SampleKeys
{
    QByteArray primaryKey;     // 32 bytes
    QByteArray primaryIv;      // 16 bytes
    QByteArray fallbackKey;    // 32 bytes
    QByteArray fallbackIv;     // 16 bytes
    QString substitutionTable; // 62 characters, a permutation of A-Z a-z 0-9
    QByteArray stringKey;      // 8 bytes

    // Reads "metadata/primary_key", "metadata/primary_iv",
    // "metadata/fallback_key", "metadata/fallback_iv",
    // "metadata/substitution_table" and "cipher/string_key" from an INI file.
    static bool load(const QString &iniPath, SampleKeys *keys, QString *error);

    // Fixed values made up for tests (derived from fixed labels, so every run
    // gives the same file).
    static SampleKeys testValues();
    // Writes the keys to an INI file under the names above.
    bool save(const QString &iniPath, QString *error) const;

    // A key pair of neither of the two above (for undecryptable files).
    QByteArray strangerKey() const;
    QByteArray strangerIv() const;
};

} // namespace sampleexport
