// The driver the view makes for each brand the view knows, in any case, and
// none for a brand without one.
#include "ptz/PtzDriverFactory.h"
#include "ptz/NativePTZInterface.h"

#include <gtest/gtest.h>

namespace {

struct BrandRow
{
    const char *name;
    QString brand;
    QString driver; // empty: no driver
};

TEST(PtzDriverFactory, OneDriverPerKnownBrand)
{
    const BrandRow rows[] = {
        {"axis lower case", "axis", "AXIS"},
        {"Hik mixed case", "Hik", "HIK"},
        {"HANWHA upper case", "HANWHA", "HANWHA"},
        {"onvif", "onvif", "ONVIF"},
        {"Fuji is made by its host", "fuji", QString()},
        {"unknown brand", "sony", QString()},
        {"empty brand", QString(), QString()},
    };
    // A closed port: nothing answers, the drivers are only made.
    const ptzdriverfactory::Parameters p{"http", "127.0.0.1", "9", "admin", "pw", "1", "0.5", "2"};
    for (const BrandRow &row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<NativePTZInterface> driver = ptzdriverfactory::forBrand(row.brand, p);
        if (row.driver.isEmpty()) {
            EXPECT_EQ(driver, nullptr);
            continue;
        }
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->driverNameText(), row.driver);
    }
}

} // namespace
