/*
 * Builds the string cipher from the deployment setting on each call and reports failure as an
 * empty text.
 */
#include "settings/FavouriteFieldCipher.h"

#include "recordings/format/StringCipher.h"

namespace {

StringCipher fieldCipher()
{
    return StringCipher::fromDeploymentSettings(QStringLiteral("settings/favorite_field_key"));
}

} // namespace

QString FavouriteFieldCipher::encrypt(const QString &plain)
{
    return fieldCipher().encryptText(plain);
}

QString FavouriteFieldCipher::decrypt(const QString &stored, bool *ok)
{
    if (stored.isEmpty()) {
        *ok = false;
        return QString();
    }
    const QString plain = fieldCipher().decryptText(stored);
    *ok = !plain.isEmpty();
    return plain;
}

bool FavouriteFieldCipher::usable()
{
    // The probe must be a non-empty text, since an empty one enciphers to nothing even with a key.
    return !fieldCipher().encryptText(QStringLiteral("-")).isEmpty();
}
