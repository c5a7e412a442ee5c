/*
 * Writes a settings file and checks that text and hexadecimal values are read from it, with bad or
 * missing entries giving empty results.
 */
#include "app/base/DeploymentSettings.h"
#include "tests/common/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(DeploymentSettings, ReadsTextAndHexValuesFromItsFile)
{
    QTemporaryDir dir;
    testsupport::writeDeploymentSettings(dir.path(), {{"crash/host", "127.0.0.1:4443"},
                                                      {"metadata/key", "00ff10"},
                                                      {"metadata/bad", "0g"},
                                                      {"metadata/odd", "abc"}});
    EXPECT_EQ(DeploymentSettings::value("crash/host"), "127.0.0.1:4443");
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // literal.
    EXPECT_EQ(DeploymentSettings::hexValue("metadata/key"), QByteArray("\x00\xff\x10", 3));
    EXPECT_TRUE(DeploymentSettings::hexValue("metadata/bad").isEmpty());
    EXPECT_TRUE(DeploymentSettings::hexValue("metadata/odd").isEmpty());
    EXPECT_TRUE(DeploymentSettings::value("missing/key").isEmpty());
    // The same key now reads as empty, so values from the earlier file must not be kept.
    DeploymentSettings::setPathOverride(dir.path() + "/none.ini");
    EXPECT_TRUE(DeploymentSettings::value("crash/host").isEmpty());
    DeploymentSettings::setPathOverride({});
}
