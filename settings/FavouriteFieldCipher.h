#pragma once

#include <QString>

// The field cipher of the enciphered favourite records: the string cipher
// under the field key, a deployment setting ("settings/favorite_field_key",
// 16 hexadecimal characters) the same for every field and run. Records
// written with one key read back empty with another.
class FavouriteFieldCipher
{
public:
    // Base64 cipher text; empty for an empty text (or without a key).
    static QString encrypt(const QString &plain);
    // The plain text; *ok false for an empty stored text and for one that
    // does not decipher (then the result is empty).
    static QString decrypt(const QString &stored, bool *ok);
    // Whether the field key is set (texts encipher at all).
    static bool usable();
};
