/*
 * Checks reading and writing of camera lists and tags on small handmade files, where the expected
 * result of each odd input is spelled out. For each test the fixture writes deployment settings
 * with two key pairs and a substitution table into a temporary folder; this has to happen before
 * any file is encrypted or decoded. The helpers then put encrypted or plain files into a day
 * folder, and ZTFile turns them into camera tables or tags. Log captures around the calls check
 * what is reported and that names from the files stay out of the log.
 */
#include "recordings/format/ZTFile.h"

#include "app/base/DeploymentSettings.h"
#include "recordings/format/Encrypt.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The 62 letters and digits in Base64 order, without + and /. A character's place here is its
// place in the substitution table.
const char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The test deployment's own substitution table: the alphabet turned by 17.
QString testTable()
{
    // A becomes R, the character at place 17, and the last 17 places wrap round, so 9 at place 61
    // becomes Q.
    const QString plain = kPlain;
    return plain.mid(17) + plain.left(17);
}

// The exporting server's old plain form: Base64 of the UTF-8 text, reversed,
// each character replaced through the table.
QString scramble(const QString &text)
{
    // The padding sign is dropped because the table has no place for it. For example "id=3" gives
    // "aWQ9Mw", reversed "wM9QWa", and through the table "DdQhnr".
    QString b64 = QString::fromLatin1(text.toUtf8().toBase64(QByteArray::OmitTrailingEquals));
    // A + or / would not be found in kPlain, and the -1 from indexOf() is no valid place in the
    // table.
    EXPECT_FALSE(b64.contains('+') || b64.contains('/')) << "pick a text whose Base64 stays in the table";
    std::reverse(b64.begin(), b64.end());
    const QString table = testTable();
    QString out;
    for (QChar c : b64)
        out += table.at(QString(kPlain).indexOf(c));
    return out;
}

// Every test gets a new fixture and with it an empty folder, so files of one test never reach
// another.
class ZTFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::writeDeploymentSettings(
            m_dir.path(),
            {{"metadata/primary_key", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"},
             {"metadata/primary_iv", "000102030405060708090a0b0c0d0e0f"},
             {"metadata/fallback_key", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b3f1a2b3c4d5e6f70"},
             {"metadata/fallback_iv", "f0e1d2c3b4a5968778695a4b3c2d1e0f"},
             {"metadata/substitution_table", testTable()}});
        m_folder = m_dir.path() + "/2024-01-10";
        QDir().mkpath(m_folder);
    }
    // Drops the override, so later tests are not pointed at settings in a folder that m_dir is
    // about to delete.
    void TearDown() override { DeploymentSettings::setPathOverride({}); }

    // Writes the text with the deployment's primary key, the way current files are stored. An
    // existing file of that name is replaced, which some tests use to change a list.
    QFileInfo encrypted(const QString &name, const QByteArray &json)
    {
        const QString p = m_folder + "/" + name;
        EXPECT_EQ(Encrypt().encryptToFile(json, p), 1);
        return QFileInfo(p);
    }
    // Writes the bytes as they are, for the old plain forms and for files that must fail to
    // decrypt. The content is flushed when f goes out of scope, before the caller reads it.
    QFileInfo plainFile(const QString &name, const QByteArray &content)
    {
        const QString p = m_folder + "/" + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return QFileInfo(p);
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace

TEST_F(ZTFileTest, CameraListForms)
{
    struct Case
    {
        const char *name;
        const char *file;
        QByteArray json;
        CameraNameTable expected;
        // Whether the differing camera id has to be logged, exactly once.
        bool warns;
    };
    // In the single form, an id in front of the underscore of the file name wins: 7_20240110
    // holding id 9 gives "CAMERA 7", and the name in the file is dropped. A name starting with
    // index, or without an underscore, leaves the id in the file standing. An empty cameras array
    // counts as the single form. In a list, id -1 and empty, missing or non-text names are
    // skipped, while a missing id reads as 0 and is kept.
    const std::vector<Case> cases = {
        {"list form, first name wins",
         "index.ztnfo",
         R"({"cameras":[{"cam_id":4,"cam_name":"Hall"},{"cam_id":4,"cam_name":"Quai"}]})",
         {{4, "Hall"}},
         false},
        {"single form matching the file name",
         "7_20240110.ztnfo",
         R"({"cam_id":7,"cam_name":"Porte"})",
         {{7, "Porte"}},
         false},
        {"single form against the file name",
         "7_20240110.ztnfo",
         R"({"cam_id":9,"cam_name":"Porte"})",
         {{7, "CAMERA 7"}},
         true},
        {"single form in an index file", "index_7.ztnfo", R"({"cam_id":9,"cam_name":"Porte"})", {{9, "Porte"}}, false},
        {"single form without _", "camera.ztnfo", R"({"cam_id":9,"cam_name":"Porte"})", {{9, "Porte"}}, false},
        {"single form, empty cameras array",
         "9_a.ztnfo",
         R"({"cameras":[],"cam_id":9,"cam_name":"Porte"})",
         {{9, "Porte"}},
         false},
        {"list form ignores the file name",
         "7_20240110.ztnfo",
         R"({"cameras":[{"cam_id":9,"cam_name":"Cour"}]})",
         {{9, "Cour"}},
         false},
        {"skipped entries",
         "index.ztnfo",
         R"({"cameras":[{"cam_id":-1,"cam_name":"X"},{"cam_id":2,"cam_name":""},{"cam_id":3},)"
         R"({"cam_id":4,"cam_name":5},{"cam_name":"Sans id"}]})",
         {{0, "Sans id"}},
         false},
        {"not JSON", "index.ztnfo", "cameras: none", {}, false},
        {"JSON array", "index.ztnfo", "[1,2]", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count of warnings starts at 0.
        testsupport::LogCapture log;
        const CameraNameTable table = ZTFile::check_and_parse_nfo_file(encrypted(c.file, c.json), {});
        EXPECT_EQ(table, c.expected);
        EXPECT_EQ(log.count("different camid in nfo"), c.warns ? 1 : 0);
    }
}

TEST_F(ZTFileTest, LaterFilesNeverRenameAndUnreadableFilesAddNothing)
{
    CameraNameTable table{{4, "Hall"}};
    // Camera 4 is already known as "Hall", so the name in this later file is ignored, while camera
    // 5 below is new and is added.
    table = ZTFile::check_and_parse_nfo_file(encrypted("4_a.ztnfo", R"({"cam_id":4,"cam_name":"Quai"})"), table);
    table = ZTFile::check_and_parse_nfo_file(encrypted("5_a.ztnfo", R"({"cam_id":5,"cam_name":"Cour"})"), table);
    EXPECT_EQ(table, (CameraNameTable{{4, "Hall"}, {5, "Cour"}}));

    // A file that does not decrypt gives the table back unchanged, and so does a missing one.
    EXPECT_EQ(ZTFile::check_and_parse_nfo_file(plainFile("6_a.ztnfo", R"({"cam_id":6,"cam_name":"X"})"), table), table);
    EXPECT_EQ(ZTFile::check_and_parse_nfo_file(QFileInfo(m_folder + "/missing.ztnfo"), table), table);
}

TEST_F(ZTFileTest, DayCameraListIsCompactJsonAndReadsBack)
{
    // The folder sub does not exist yet, so writing the list has to create it.
    const QString path = m_folder + "/sub/index.ztnfo";
    testsupport::LogCapture log;
    ZTFile::create_ztnfo_index_file(path, {{5, "Entrée"}});
    // The literal is split after \xa9 because a hex escape takes in every hex digit that follows;
    // the e of the name would otherwise become part of it.
    EXPECT_EQ(Encrypt().decryptFile(path), QByteArray("{\"cameras\":[{\"cam_id\":5,\"cam_name\":\"Entr\xc3\xa9"
                                                      "e\"}]}"));
    EXPECT_EQ(ZTFile::check_and_parse_nfo_file(QFileInfo(path), {}), (CameraNameTable{{5, "Entrée"}}));

    const QStringList lines = log.lines();
    // The log names the path and the number of cameras, but none of the names.
    EXPECT_EQ(log.count("[INFO] ZTFile :: create ztnfo index file :: path    " + path), 1);
    EXPECT_EQ(log.count("[INFO] ZTFile :: create ztnfo index file :: cameras 1"), 1);
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains("Entr")) << line.toStdString(); // no decrypted content in the log
}

// The day's list names the cameras in the order the table met them, and
// reading it gives that order back: the order every start shows them in.
TEST_F(ZTFileTest, TheDayCameraListKeepsTheTablesOrder)
{
    const QString path = m_folder + "/index.ztnfo";
    // The ids are in no sorted order, so a table or file that sorted them would fail. Id -5 shows
    // that a negative id is kept; in the forms above it is -1 that is skipped.
    CameraNameTable table{{12, "Quai"}, {3, "Hall"}, {7, "Cour"}, {-5, "Toit"}, {40, "Parking"}};
    table.insert(3, "Hall nord"); // renamed in its place
    ZTFile::create_ztnfo_index_file(path, table);
    const CameraNameTable read = ZTFile::check_and_parse_nfo_file(QFileInfo(path), {});
    EXPECT_EQ(read.keys(), (QList<qint32>{12, 3, 7, -5, 40}));
    EXPECT_EQ(read.values(), (QStringList{"Quai", "Hall nord", "Cour", "Toit", "Parking"}));
}

TEST_F(ZTFileTest, TheSameDayCameraListIsNotWrittenAgain)
{
    const QString path = m_folder + "/index.ztnfo";
    const CameraNameTable table{{1, "Hall"}, {2, "Quai"}, {3, "Cour"}};
    ZTFile::create_ztnfo_index_file(path, table);
    // An old time on the file: a rewrite would show as a new one.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        // The file has to be open to set its time. The block closes it again before the list is
        // next written.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    struct Case
    {
        CameraNameTable table;
        // Judged by the file time: it stays at the old value unless the file is written.
        bool rewritten;
    };
    // The same cameras in another order count as the same list. One camera fewer or one changed
    // name makes a new file. Each row is compared with what the previous row left, so the last one
    // meets a list of two cameras.
    const Case cases[] = {{table, false},
                          {{{3, "Cour"}, {1, "Hall"}, {2, "Quai"}}, false},
                          {{{1, "Hall"}, {2, "Quai"}}, true},
                          {{{1, "Hall"}, {2, "Quai"}, {3, "Jardin"}}, true}};
    for (const Case &c : cases) {
        testsupport::LogCapture log;
        ZTFile::create_ztnfo_index_file(path, c.table);
        EXPECT_EQ(log.count("[INFO] ZTFile :: create ztnfo index file :: path    " + path), 1) << "logged either way";
        EXPECT_EQ(QFileInfo(path).lastModified().toUTC() != old, c.rewritten) << c.table.size();
        // In the second row the file still holds the order 1, 2, 3 and the table 3, 1, 2, so this
        // equality does not look at order.
        EXPECT_EQ(ZTFile::check_and_parse_nfo_file(QFileInfo(path), {}), c.table);
        // Sets the old time again, so the next row can tell whether it wrote the file.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // A file the primary key does not open is written anew, without a word
    // of the failed reading.
    ASSERT_EQ(Encrypt().encryptToFile("not a list", path), 1);
    // Puts 16 raw bytes in place of the encrypted content. They have to be closed and on disk
    // before the list is compared with them.
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate) && garbage.write("0123456789abcdef") == 16);
    garbage.close();
    testsupport::LogCapture log;
    ZTFile::create_ztnfo_index_file(path, table);
    EXPECT_EQ(ZTFile::check_and_parse_nfo_file(QFileInfo(path), {}), table);
    // Failing to read the previous list is expected here and must not be logged as an error.
    EXPECT_EQ(log.count("[ERROR]"), 0);
}

TEST_F(ZTFileTest, CameraTableOfAFolder)
{
    encrypted("index.ztnfo", R"({"cameras":[{"cam_id":1,"cam_name":"Hall"}]})");
    encrypted("2_20240110.ztnfo", R"({"cam_id":2,"cam_name":"Quai"})");
    QDir().mkpath(m_folder + "/120000");
    EXPECT_EQ(Encrypt().encryptToFile(R"({"cam_id":3,"cam_name":"Deep"})", m_folder + "/120000/3_x.ztnfo"), 1);

    // An index that names cameras is the whole answer: camera 2, which has a file of its own
    // beside it, is not added.
    EXPECT_EQ(ZTFile::hash_cameras_list(m_folder, {}), (CameraNameTable{{1, "Hall"}}));

    // With no camera in the index, the single files of the folder are read instead. The extension
    // is matched without regard to case, so 1_20240110.ZTNFO counts, while camera 3 in the
    // subfolder stays out.
    encrypted("index.ztnfo", R"({"cameras":[]})");
    encrypted("1_20240110.ZTNFO", R"({"cam_id":1,"cam_name":"Hall"})");
    EXPECT_EQ(ZTFile::hash_cameras_list(m_folder, {}), (CameraNameTable{{1, "Hall"}, {2, "Quai"}}));

    testsupport::LogCapture log;
    // Without a folder the given table comes back as it is, with a single error line.
    EXPECT_EQ(ZTFile::hash_cameras_list(QString(), {{8, "x"}}), (CameraNameTable{{8, "x"}}));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.count("[ERROR] ZTFile :: hash cameras list :: root directory is empty"), 1);
}

TEST_F(ZTFileTest, TagFiles)
{
    // Kept in a variable because the same bytes are compared with the decrypted text below.
    const QByteArray json = R"({"tag_id":"t1","tag_datetime":"20240110120512","tag_user_id":"u3",)"
                            R"("tag_name":"Arrivée","tag_created_at":"c","tag_description":"d",)"
                            R"("file_encoded_at":"e","tag_cam_id":4})";
    const QFileInfo file = encrypted("4_t1.zttag", json);
    EXPECT_EQ(ZTFile::read_tag_file(file), QString::fromUtf8(json));
    EXPECT_TRUE(ZTFile::read_tag_file(QFileInfo(m_folder + "/none.zttag")).isNull());

    const auto tag = ZTFile::check_and_parse_tag_file(file);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->get_tag_id(), "t1");
    EXPECT_EQ(tag->get_tag_datetime(), "20240110120512");
    EXPECT_EQ(tag->get_cam_id(), "4");
    EXPECT_EQ(tag->get_user_id(), "u3");
    EXPECT_EQ(tag->get_name(), "Arrivée");
    EXPECT_EQ(tag->get_created_at(), "c");
    EXPECT_EQ(tag->get_description(), "d");
    EXPECT_EQ(tag->get_encoded_at(), "e");
    EXPECT_FALSE(tag->is_empty());

    // A missing camera id becomes "-1", and a name that is a number instead of text is left null;
    // neither keeps the tag from being made.
    const auto sparse = ZTFile::check_and_parse_tag_file(encrypted("s.zttag", R"({"tag_name":7})"));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->get_cam_id(), "-1");
    EXPECT_TRUE(sparse->get_name().isNull());

    // A list with entries is not accepted as a tag, but an empty one does not stand in the way. A
    // plain file does not decrypt and gives no tag, although its JSON is valid.
    EXPECT_FALSE(ZTFile::check_and_parse_tag_file(encrypted("l.zttag", R"({"tags":[{"tag_id":"a"}]})")));
    EXPECT_TRUE(ZTFile::check_and_parse_tag_file(encrypted("e.zttag", R"({"tags":[]})")));
    EXPECT_FALSE(ZTFile::check_and_parse_tag_file(plainFile("p.zttag", json)));
}

TEST_F(ZTFileTest, OldPlainForms)
{
    // Each line carries its payload after the first underscore, and a further underscore ends it.
    // The lines try the fields in either order, a second name for id 12, a line without a payload
    // and an empty id.
    const QString cams = "0_" + scramble("id=12|name=Entrée Nord") + "_x\n" + "0_" + scramble("name=Quai|id=3") + "\n" +
                         "0_" + scramble("id=12|name=Other") + "\n" + "no payload\n" + "0_" +
                         scramble("id=|name=Nobody") + "\n";
    // Camera 3 keeps the name it came in with and camera 12 the first one read; the last two lines
    // add nothing.
    EXPECT_EQ(ZTFile::check_and_parse_nfo_file_old_format(plainFile("old.ztnfo", cams.toUtf8()), {{3, "Kept"}}),
              (CameraNameTable{{3, "Kept"}, {12, "Entrée Nord"}}));
    EXPECT_EQ(ZTFile::check_and_parse_nfo_file_old_format(QFileInfo(m_folder + "/none.ztnfo"), {}), CameraNameTable{});

    // The fields are spread over two lines with different line ends, and both lines have to fill
    // the same tag.
    const QString tagLines = "0_" + scramble("cam_id=4|user_id=u9|id=t7|datetime=20240110120512") + "\r\n" + "0_" +
                             scramble("name=Arrivée|created_at=c1|description=d1|encoded_at=e1") + "\n";
    testsupport::LogCapture log;
    const auto tag = ZTFile::check_and_parse_tag_file_old_format(plainFile("old.zttag", tagLines.toUtf8()));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->get_cam_id(), "4");
    EXPECT_EQ(tag->get_user_id(), "u9");
    EXPECT_EQ(tag->get_tag_id(), "t7");
    EXPECT_EQ(tag->get_tag_datetime(), "20240110120512");
    EXPECT_EQ(tag->get_name(), "Arrivée");
    EXPECT_EQ(tag->get_created_at(), "c1");
    EXPECT_EQ(tag->get_description(), "d1");
    EXPECT_EQ(tag->get_encoded_at(), "e1");
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("Arriv") || line.contains("u9")) << line.toStdString();

    // Start afresh, so the count below covers the missing file alone.
    log.clear();
    const auto missing = ZTFile::check_and_parse_tag_file_old_format(QFileInfo(m_folder + "/none.zttag"));
    // In the old form a missing file gives an empty tag plus an error line, not an absent tag, so
    // callers have to ask is_empty().
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is_empty());
    EXPECT_EQ(log.count("[ERROR] ZTFile :: check_and_parse_tag_file_old_format "), 1);

    // Without a valid table nothing decodes.
    testsupport::writeDeploymentSettings(m_dir.path(), {{"metadata/substitution_table", testTable().left(61) + "A"}});
    // The table still has 62 characters, but its last one, Q, is now a second A, so it no longer
    // maps one to one. The same file that gave names above must now give none.
    EXPECT_EQ(ZTFile::check_and_parse_nfo_file_old_format(QFileInfo(m_folder + "/old.ztnfo"), {}), CameraNameTable{});
}
