/*
 * Loads the listed fonts one by one and gathers their family names; a font that fails is logged
 * and skipped, so the result may be short or empty.
 */
#include "app/ResourceFonts.h"

#include "app/base/Logging.h"

#include <QFontDatabase>

QStringList registerResourceFonts()
{
    static const char *const fonts[] = {":/imgs/DejaVuSans.ttf", ":/imgs/Ubuntu-R.ttf",
                                        ":/imgs/fonts/Public_Sans/static/PublicSans-Regular.ttf"};
    QStringList families;
    for (const char *path : fonts) {
        const int id = QFontDatabase::addApplicationFont(path);
        // addApplicationFont() returns -1 on failure.
        if (id < 0) {
            logMessage(QStringLiteral("[WARN] Application :: register fonts :: not loaded :: ") + path);
            continue;
        }
        families << QFontDatabase::applicationFontFamilies(id);
    }
    return families;
}
