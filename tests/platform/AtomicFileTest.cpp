#include "platform/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A part file's name is never longer than its target's, so that a target
// whose path the system accepts gets its part file beside it; it keeps the
// ".part" ending wherever there is room for it and a random character.
TEST(PartFileName, NeverLongerThanTheTargetsName)
{
    struct Case
    {
        const char *name;
        QString target;
        const char *pattern;
    };
    const Case cases[] = {
        {"one byte", "a", "^[0-9a-z]$"},
        {"five bytes", "a.mp4", "^[0-9a-z]{5}$"},
        {"six bytes", "ab.mp4", "^[0-9a-z]\\.part$"},
        {"twenty bytes", QString(20, 'n'), "^[0-9a-z]{15}\\.part$"},
        {"the full name's length", QString(21, 'n'), "^[0-9a-f]{16}\\.part$"},
        {"at the system's limit", QString(255, 'n'), "^[0-9a-f]{16}\\.part$"},
        // Counted in bytes on disk: "é" takes two.
        {"accented", QString::fromUtf8("\xc3\xa9t\xc3\xa9.mp4"), "^[0-9a-z]{4}\\.part$"},
    };
    QRandomGenerator random(62);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int draw = 0; draw < 50; ++draw) {
            const QString part = partFileName(c.target, random);
            EXPECT_TRUE(QRegularExpression(c.pattern).match(part).hasMatch()) << part.toStdString();
            EXPECT_LE(QFile::encodeName(part).size(), QFile::encodeName(c.target).size());
        }
    }
}

} // namespace
