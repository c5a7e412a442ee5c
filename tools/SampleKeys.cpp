/*
 * Supplies the key set for a sample export, either read from an INI file with strict checks or
 * computed from fixed labels and a fixed seed. What save writes, load reads back under the same
 * names, the byte fields as hexadecimal text and the substitution table as it stands. The stranger
 * pair is derived from the keys already held, so those must be filled in first.
 */
#include "tools/SampleKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <random>

namespace sampleexport {

namespace {

const char kPlainAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// SHA-256 yields 32 bytes, so length can be at most 32; a shorter request takes the front of the
// digest.
QByteArray labelBytes(const char *label, int length)
{
    return QCryptographicHash::hash(QByteArray("vz sample export ") + label, QCryptographicHash::Sha256).left(length);
}

bool hexSetting(const QSettings &ini, const char *key, int length, QByteArray *out, QString *error)
{
    const QByteArray text = ini.value(key).toString().trimmed().toLatin1();
    const QByteArray bytes = QByteArray::fromHex(text);
    // fromHex skips characters that are not hexadecimal, so the sizes alone prove little. With
    // length 8, sixteen characters holding one stray "g" still decode to 8 bytes from fifteen
    // digits; only turning the bytes back into text shows the difference. toHex writes lower case,
    // hence toLower.
    if (text.size() != length * 2 || bytes.size() != length || bytes.toHex() != text.toLower()) {
        *error = QString("%1 is missing or is not %2 hexadecimal characters").arg(key).arg(length * 2);
        return false;
    }
    *out = bytes;
    return true;
}

// Comparing sorted copies catches a wrong length, a repeated character and a foreign one in a
// single test.
bool isPermutation(const QString &table)
{
    QString sorted = table;
    std::sort(sorted.begin(), sorted.end());
    QString plain = kPlainAlphabet;
    std::sort(plain.begin(), plain.end());
    return sorted == plain;
}

} // namespace

bool SampleKeys::load(const QString &iniPath, SampleKeys *keys, QString *error)
{
    // QSettings treats an absent file as an empty one, which would otherwise surface as a missing
    // first key.
    if (!QFileInfo(iniPath).isFile()) {
        *error = "settings file not found: " + iniPath;
        return false;
    }
    const QSettings ini(iniPath, QSettings::IniFormat);
    // Evaluation stops at the first bad entry, so the message names that one, and the fields
    // before it are already overwritten.
    if (!hexSetting(ini, "metadata/primary_key", 32, &keys->primaryKey, error) ||
        !hexSetting(ini, "metadata/primary_iv", 16, &keys->primaryIv, error) ||
        !hexSetting(ini, "metadata/fallback_key", 32, &keys->fallbackKey, error) ||
        !hexSetting(ini, "metadata/fallback_iv", 16, &keys->fallbackIv, error) ||
        !hexSetting(ini, "cipher/string_key", 8, &keys->stringKey, error))
        return false;
    keys->substitutionTable = ini.value("metadata/substitution_table").toString();
    if (!isPermutation(keys->substitutionTable)) {
        *error = "metadata/substitution_table is not a permutation of A-Z a-z 0-9";
        return false;
    }
    return true;
}

SampleKeys SampleKeys::testValues()
{
    SampleKeys k;
    k.primaryKey = labelBytes("primary key", 32);
    k.primaryIv = labelBytes("primary iv", 16);
    k.fallbackKey = labelBytes("fallback key", 32);
    k.fallbackIv = labelBytes("fallback iv", 16);
    k.stringKey = labelBytes("string key", 8);
    // Fisher-Yates with a fixed seed; the engine's output is fixed by the
    // standard, unlike std::shuffle's use of it.
    QString table = kPlainAlphabet;
    std::mt19937 rng(20240315u);
    // i runs from 61 down to 1 and j falls in 0..i, so a character may stay where it is. Swaps
    // only reorder the alphabet, which keeps the table acceptable to isPermutation.
    for (int i = int(table.size()) - 1; i > 0; --i) {
        const int j = int(rng() % uint32_t(i + 1));
        std::swap(table[i], table[j]);
    }
    k.substitutionTable = table;
    return k;
}

bool SampleKeys::save(const QString &iniPath, QString *error) const
{
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    // QSettings merges into an existing file, so entries from an earlier one would survive without
    // this.
    QFile::remove(iniPath);
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue("metadata/primary_key", QString::fromLatin1(primaryKey.toHex()));
    ini.setValue("metadata/primary_iv", QString::fromLatin1(primaryIv.toHex()));
    ini.setValue("metadata/fallback_key", QString::fromLatin1(fallbackKey.toHex()));
    ini.setValue("metadata/fallback_iv", QString::fromLatin1(fallbackIv.toHex()));
    ini.setValue("metadata/substitution_table", substitutionTable);
    ini.setValue("cipher/string_key", QString::fromLatin1(stringKey.toHex()));
    // Values may still be held in memory until here; sync forces the write so that status can
    // report its failure.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        *error = "cannot write " + iniPath;
        return false;
    }
    return true;
}

// Hashing both keys with a suffix gives 32 bytes that are the same on every run with the same
// keys.
QByteArray SampleKeys::strangerKey() const
{
    return QCryptographicHash::hash(primaryKey + fallbackKey + "stranger", QCryptographicHash::Sha256);
}

QByteArray SampleKeys::strangerIv() const
{
    return QCryptographicHash::hash(primaryIv + fallbackIv + "stranger", QCryptographicHash::Sha256).left(16);
}

} // namespace sampleexport
