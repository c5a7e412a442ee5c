// The fonts of the resources are registered at start-up, so that the
// widgets' style sheets and the scenes get them and not a fallback.
#include "app/ResourceFonts.h"

#include <QFont>
#include <QFontInfo>
#include <QLabel>

#include <gtest/gtest.h>

TEST(ResourceFonts, RegisteredFamiliesAreTheOnesWidgetsName)
{
    const QStringList families = registerResourceFonts();
    EXPECT_EQ(families, (QStringList{"DejaVu Sans", "Ubuntu", "Public Sans"}));
    for (const QString &family : families) {
        QFont font;
        font.setFamilies({family});
        EXPECT_EQ(QFontInfo(font).family(), family);
    }
    // A style sheet naming the family, as the report dialog's does.
    QLabel label("Envoyer les journaux au support");
    label.setStyleSheet("font-family : 'Public Sans'");
    label.ensurePolished();
    EXPECT_EQ(QFontInfo(label.font()).family(), "Public Sans");
}
