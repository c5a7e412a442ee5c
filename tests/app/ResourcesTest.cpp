/*
 * Checks the images, icons and fonts compiled into the program through their ":/" paths. Two
 * helpers walk a resource folder recursively, one counting its files and the other decoding its
 * images. The tests use them to pin the number of entries, then look at font families, at how
 * entries are compressed and at a path that must not exist. Adding or removing a resource in a
 * counted folder means changing the number here.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Counts files at every depth, not folders. A root that does not exist gives 0.
int countEntries(const QString &root)
{
    int count = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Every image of a tree decodes: PNG, GIF and JPEG through Qt's readers,
// SVG through the SVG renderer.
void expectImagesDecode(const QString &root)
{
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Fonts share the tree with the images and are checked by family name in a test of their
        // own.
        if (path.endsWith(".ttf"))
            continue;
        if (path.endsWith(".svg")) {
            QSvgRenderer svg(path);
            EXPECT_TRUE(svg.isValid()) << path.toStdString();
            continue;
        }
        // read() decodes the whole picture, so a file with a good header and damaged data fails
        // too.
        QImageReader reader(path);
        EXPECT_FALSE(reader.read().isNull()) << path.toStdString() << ": " << reader.errorString().toStdString();
    }
}

TEST(Resources, TreesAreCompiledInFromAnyWorkingDirectory)
{
    QTemporaryDir elsewhere;
    const QString previous = QDir::currentPath();
    // From an empty folder, no file of the source tree can stand in for a resource. The old folder
    // is restored at the end for the tests that follow in the same process.
    QDir::setCurrent(elsewhere.path());
    EXPECT_FALSE(QImage(":/imgs/download.png").isNull());
    EXPECT_TRUE(QSvgRenderer(QString(":/imgs/update/download.svg")).isValid());
    EXPECT_TRUE(QFile::exists(":/qml/Vedavaza/resources/icons/play.svg"));
    QDir::setCurrent(previous);
}

// The count of ":/imgs" includes its subfolders, so the update icons are taken off: 142 files in
// all, less 4, leaves 138.
TEST(Resources, TreeOneHoldsItsImagesAndFonts)
{
    // Tree 1 includes the update icons' folder only as another tree.
    EXPECT_EQ(countEntries(":/imgs") - countEntries(":/imgs/update"), 138);
    EXPECT_EQ(countEntries(":/imgs/update"), 4);
    EXPECT_EQ(countEntries(":/qml/Vedavaza/resources/icons"), 36);
    expectImagesDecode(":/imgs");
    expectImagesDecode(":/qml/Vedavaza/resources/icons");
}

TEST(Resources, FontsAreTheNamedFamilies)
{
    const struct
    {
        const char *path;
        const char *family;
    } fonts[] = {{":/imgs/DejaVuSans.ttf", "DejaVu Sans"},
                 {":/imgs/Ubuntu-R.ttf", "Ubuntu"},
                 {":/imgs/fonts/Public_Sans/static/PublicSans-Regular.ttf", "Public Sans"}};
    for (const auto &font : fonts) {
        // The id is -1 when the font cannot be loaded; the assertion stops before it is used to
        // ask for families.
        const int id = QFontDatabase::addApplicationFont(font.path);
        ASSERT_GE(id, 0) << font.path;
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{font.family}) << font.path;
    }
}

TEST(Resources, StoredUncompressedInTreesOneAndThree)
{
    EXPECT_EQ(QResource(":/imgs/DejaVuSans.ttf").compressionAlgorithm(), QResource::NoCompression);
    EXPECT_EQ(QResource(":/imgs/update/close.svg").compressionAlgorithm(), QResource::NoCompression);
    // Tree 4 compresses with zlib, never zstd, where rcc finds it pays.
    QDirIterator it(":/qml/Vedavaza", QDir::Files, QDirIterator::Subdirectories);
    // Passes for uncompressed and zlib entries alike. filePath() in the message still names the
    // entry just tested, as next() has already moved on to it.
    while (it.hasNext())
        EXPECT_NE(QResource(it.next()).compressionAlgorithm(), QResource::ZstdCompression)
            << it.filePath().toStdString();
}

TEST(Resources, MissingEntryYieldsNoData)
{
    EXPECT_FALSE(QFile::exists(":/images/default_thumbnail.png"));
    EXPECT_TRUE(QImage(":/images/default_thumbnail.png").isNull());
}

} // namespace
