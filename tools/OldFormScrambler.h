#pragma once

#include <QString>

namespace sampleexport {

// Writes the payload of the old plain camera and tag lines: the fields
// joined by "|", as UTF-8, in Base64 without padding, reversed, and each
// character replaced by the one at the same position of the substitution
// table. Base64's "+" and "/" have no place in the 62-character table, so a
// filler field ("z=" and letters, which no reader looks for) is put before
// or after the fields until the Base64 text has neither.
class OldFormScrambler
{
public:
    // Empty when no filler gives a clean text (not seen in practice).
    static QString payload(const QString &fields, const QString &table);
};

} // namespace sampleexport
