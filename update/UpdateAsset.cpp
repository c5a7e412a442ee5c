/*
 * Fills a package's version, stamp and test-build flag, either from the version text of an index
 * or by searching the file name and then the id. A missing stamp is kept as -1, and ReleaseRules
 * builds its version keys from these fields. The LTS number comes from the file name alone.
 */
#include "update/UpdateAsset.h"

#include "update/ReleaseRules.h"

#include <QRegularExpression>

namespace {

// Each pattern is compiled once and kept for the life of the process.
const QRegularExpression &nameVersionPattern()
{
    // "app-2.4.1.DEV202401021530.exe" gives 2.4.1 and 202401021530.
    static const QRegularExpression re(R"((\d+\.\d+\.\d+)(?:\.DEV(\d{12}))?)");
    return re;
}

const QRegularExpression &ltsPattern()
{
    static const QRegularExpression re(R"((\d{2})LTS)");
    return re;
}

const QRegularExpression &indexVersionPattern()
{
    // Three numbers are required at the start, so "2.4" is refused; what follows the matched part
    // is not checked.
    static const QRegularExpression re(
        R"(^(\d+\.\d+\.\d+)(?:-(dev|testing|proto)\.\d{8}(?:\.\d{4})?(?:\.[0-9A-Za-z]+)?|\.DEV\d{12})?)",
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

void UpdateAsset::versionFromName()
{
    const QRegularExpressionMatch inName = nameVersionPattern().match(name);
    const QRegularExpressionMatch inId = nameVersionPattern().match(id);
    if (inName.hasMatch())
        versionText = inName.captured(0);
    else if (inId.hasMatch())
        versionText = inId.captured(0);
    else
        versionText.clear();

    if (versionText.isEmpty()) {
        version = QVersionNumber();
        buildStamp = -1;
    } else {
        version = QVersionNumber::fromString((inName.hasMatch() ? inName : inId).captured(1));
        if (inName.hasMatch() && !inName.captured(2).isEmpty())
            buildStamp = ReleaseRules::stampFromDigits(inName.captured(2));
        else if (inId.hasMatch() && !inId.captured(2).isEmpty())
            buildStamp = ReleaseRules::stampFromDigits(inId.captured(2));
        else
            buildStamp = -1;
        isDevBuild = buildStamp >= 0;
    }

    const QRegularExpressionMatch lts = ltsPattern().match(name);
    ltsNumber = lts.hasMatch() ? lts.captured(1).toInt() : -1;
}

void UpdateAsset::versionFromText(const QString &text)
{
    // The text is kept even when no version can be read from it.
    versionText = text;
    const QRegularExpressionMatch m = indexVersionPattern().match(text);
    if (!m.hasMatch()) {
        version = QVersionNumber();
        buildStamp = -1;
        isDevBuild = false;
        return;
    }
    version = QVersionNumber::fromString(m.captured(1));
    buildStamp = ReleaseRules::parseBuildStamp(text);
    isDevBuild = buildStamp >= 0;
}
