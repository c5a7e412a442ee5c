#include "fuzz/ManifestPathCheck.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QString kDay = "/work/mirevo_0000-0000-0000-0001/2024-03-15";

QString faultOf(const char *manifest)
{
    const QJsonArray entries = QJsonDocument::fromJson(manifest).array();
    EXPECT_FALSE(entries.isEmpty()) << manifest;
    for (const QJsonValue &value : entries) {
        const QString fault = fuzz::manifestEntryFault(value.toObject(), kDay);
        if (!fault.isEmpty())
            return fault;
    }
    return {};
}

} // namespace

// Manifests replayed through the manifest target's check: a name that holds
// ".." inside it, or after a "//", stays in the day and is no fault.
TEST(ManifestFuzzCheck, NamesWithDotsInsideStayInTheDay)
{
    const char *const manifests[] = {
        R"([{"path":"100000//a..b.ztvideo"}])",
        R"([{"path":"100000/..a/b../c..ztvideo"}])",
        R"([{"path":"..\\x.ztvideo"}])",
        R"([{"absolutepath":"/work/mirevo_0000-0000-0000-0001/2024-03-15//100000/a..b.ztvideo"}])",
    };
    for (const char *manifest : manifests)
        EXPECT_EQ(faultOf(manifest).toStdString(), "") << manifest;
}

// What the check is there for: a resolved file that climbs or lies outside
// the day is reported with the field it came from.
TEST(ManifestFuzzCheck, AClimbingOrOutsidePathIsAFault)
{
    const struct
    {
        QString path;
        const char *fault;
    } cases[] = {
        {kDay + "/100000/../../other/x.ztvideo", "path climbs: "},
        {kDay + "/..", "path climbs: "},
        {"/work/elsewhere/x.ztvideo", "path outside the day: "},
        {kDay + "-2/x.ztvideo", "path outside the day: "},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(fuzz::manifestPathFault(c.path, kDay, "path").startsWith(c.fault)) << qPrintable(c.path);
    EXPECT_EQ(fuzz::manifestPathFault(kDay + "/100000//a..b.ztvideo", kDay, "path").toStdString(), "");
}
