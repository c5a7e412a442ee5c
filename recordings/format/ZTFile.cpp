/*
 * Reads and writes the camera lists and tag files of an export, in the encrypted JSON form and in
 * an older line form whose payloads use a substitution alphabet over Base64. A camera table passes
 * through the readers by value: each adds the ids the table does not hold yet and returns it, so
 * the order of reading decides which name an id keeps. A file that cannot be opened adds nothing.
 * The list writer uses the same JSON keys that the list reader and holdsList parse, so these
 * places must change together.
 */
#include "recordings/format/ZTFile.h"

#include "app/base/DeploymentSettings.h"
#include "app/base/Logging.h"
#include "recordings/format/Encrypt.h"
#include "recordings/format/NumberedNameOrder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

namespace {

const char kPlainAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAlphabetSize = 62;

// The substitution table of the settings, or empty when it is not a
// permutation of the plain alphabet.
QString substitutionTable()
{
    const QString table = DeploymentSettings::value("metadata/substitution_table").trimmed();
    // Comparing both texts in sorted order proves a permutation: each of the 62 characters is
    // there exactly once, so decodeWith can map every hit back to a single place.
    QString sorted = table;
    std::sort(sorted.begin(), sorted.end());
    QString plain = QString::fromLatin1(kPlainAlphabet);
    std::sort(plain.begin(), plain.end());
    if (table.size() != kAlphabetSize || sorted != plain) {
        logMessage("[WARN] ZTFile :: old format :: substitution table missing or invalid");
        return {};
    }
    return table;
}

QByteArray decryptedFile(const QFileInfo &file)
{
    return Encrypt().decryptFile(file.filePath());
}

QJsonObject jsonObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// One camera entry read from an object; false when the entry is to be
// skipped (id -1, no name).
bool readCamera(const QJsonObject &o, qint32 *id, QString *name)
{
    *id = o.value("cam_id").toInt(0);
    *name = o.value("cam_name").toString();
    // A missing or non-numeric cam_id has become 0 by now and passes; id and name are filled in
    // even when the entry is refused.
    return *id != -1 && !name->isEmpty();
}

void insertNew(CameraNameTable &table, qint32 id, const QString &name)
{
    if (!table.contains(id))
        table.insert(id, name);
}

// Whether the file at path is a camera list of exactly these cameras, read
// with the primary key. Quiet: a file that is missing, unreadable or in
// another form only means that the list is written.
bool holdsList(const QString &path, const CameraNameTable &table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray cipher = file.readAll();
    if (cipher.isEmpty())
        return false;
    Encrypt encrypt;
    unsigned char key[Encrypt::kKeySize];
    unsigned char iv[Encrypt::kIvSize];
    if (!encrypt.loadPrimaryKey(key, iv))
        return false;
    // decryptBuffer is not told the size of its output, so the room is settled here: the cipher
    // length plus one block.
    std::vector<unsigned char> plain(size_t(cipher.size()) + Encrypt::kBlockSize);
    const int length = encrypt.decryptBuffer(reinterpret_cast<const unsigned char *>(cipher.constData()),
                                             qint32(cipher.size()), key, iv, plain.data());
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    if (length < 0)
        return false;
    // text takes its own copy, so the work buffer can be wiped before the parsing starts.
    const QByteArray text(reinterpret_cast<const char *>(plain.data()), length);
    OPENSSL_cleanse(plain.data(), plain.size());
    CameraNameTable onDisk;
    const QJsonArray cameras = jsonObject(text).value("cameras").toArray();
    for (const QJsonValue &v : cameras) {
        qint32 id = 0;
        QString name;
        // With an entry that readers skip, or an id given twice, the file does not count as the
        // same list, and the caller writes it anew.
        if (!readCamera(v.toObject(), &id, &name) || onDisk.contains(id))
            return false;
        onDisk.insert(id, name);
    }
    return onDisk == table;
}

// Lines of an old-form file, or nothing when it cannot be opened.
bool readLines(const QFileInfo &file, QStringList *lines)
{
    QFile f(file.filePath());
    if (!f.exists() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    while (!in.atEnd())
        lines->append(in.readLine());
    return true;
}

// Takes the text between the first and the second "_": "1_abc" gives "abc". The substitution table
// has no "_" itself, so the split does not cut an encoded payload. A line without "_" gives an
// empty text, which holds no field the callers look for.
QString payloadOf(const QString &line)
{
    return line.contains('_') ? line.split('_').value(1) : QString();
}

QString markerRemoved(QString field, const char *marker)
{
    return field.remove(marker);
}

void applyOldTagField(ZTTag &tag, const QString &field)
{
    // The order matters, as "cam_id=" and "user_id=" both contain "id=": tested first, the short
    // marker would take "user_id=7" as the tag id "user_7".
    if (field.contains("cam_id="))
        tag.set_cam_id(markerRemoved(field, "cam_id="));
    else if (field.contains("user_id="))
        tag.set_user_id(markerRemoved(field, "user_id="));
    else if (field.contains("id="))
        tag.set_tag_id(markerRemoved(field, "id="));
    if (field.contains("datetime="))
        tag.set_tag_datetime(markerRemoved(field, "datetime="));
    if (field.contains("name="))
        tag.set_name(markerRemoved(field, "name="));
    if (field.contains("created_at="))
        tag.set_created_at(markerRemoved(field, "created_at="));
    if (field.contains("description="))
        tag.set_description(markerRemoved(field, "description="));
    if (field.contains("encoded_at="))
        tag.set_encoded_at(markerRemoved(field, "encoded_at="));
}

// The table must come from substitutionTable, which keeps every index found within kPlainAlphabet.
// Each character is swapped for the plain one at the same position ("x" at index 2 of the table
// becomes "C"), and the result is reversed, then read as Base64 of UTF-8 text. Characters outside
// the table, such as "=", are dropped; fromBase64 does without the padding.
QString decodeWith(const QString &table, const QString &payload)
{
    QString plain;
    plain.reserve(payload.size());
    for (const QChar c : payload) {
        const qsizetype at = table.indexOf(c);
        if (at >= 0)
            plain.append(QLatin1Char(kPlainAlphabet[at]));
    }
    std::reverse(plain.begin(), plain.end());
    return QString::fromUtf8(QByteArray::fromBase64(plain.toLatin1()));
}

} // namespace

QString ZTFile::decodeOldPayload(const QString &payload)
{
    const QString table = substitutionTable();
    return table.isEmpty() ? QString() : decodeWith(table, payload);
}

CameraNameTable ZTFile::check_and_parse_nfo_file(const QFileInfo &file, CameraNameTable table)
{
    return parse_nfo_plain(file, decryptedFile(file), std::move(table));
}

CameraNameTable ZTFile::check_and_parse_nfo_file(const QFileInfo &file, const QByteArray &cipher,
                                                 CameraNameTable table)
{
    return parse_nfo_plain(file, Encrypt().decryptBytes(cipher), std::move(table));
}

// Handles two forms: a "cameras" array, whose entries are taken with their own ids, or one camera
// in the root object, whose id is checked against the file name.
CameraNameTable ZTFile::parse_nfo_plain(const QFileInfo &file, const QByteArray &plain, CameraNameTable table)
{
    const QString name = file.fileName();
    QString fileNameId;
    if (!name.contains("index") && name.contains('_'))
        fileNameId = name.split('_').first();

    if (plain.isEmpty())
        return table;
    const QJsonObject root = jsonObject(plain);
    const QJsonArray cameras = root.value("cameras").toArray();

    qint32 id = 0;
    QString camName;
    if (!cameras.isEmpty()) {
        for (const QJsonValue &v : cameras) {
            if (readCamera(v.toObject(), &id, &camName))
                insertNew(table, id, camName);
        }
        return table;
    }
    if (!readCamera(root, &id, &camName))
        return table;
    // The file name wins over the content: cam_id 4 in "10_20240315_100000.ztnfo" is stored as 10
    // under the name "CAMERA 10", since the name inside came with the other id.
    if (!fileNameId.isEmpty() && id != fileNameId.toInt()) {
        logMessage("[WARN] ZTFile :: check and parse nfo file :: different camid in nfo. Set NFO filename camid");
        id = fileNameId.toInt();
        camName = "CAMERA " + fileNameId;
    }
    insertNew(table, id, camName);
    return table;
}

CameraNameTable ZTFile::check_and_parse_nfo_file_old_format(const QFileInfo &file, CameraNameTable table)
{
    QStringList lines;
    if (!readLines(file, &lines))
        return table;
    // Fetched once for the whole file, as substitutionTable reads, sorts and checks the setting on
    // each call.
    const QString substitution = substitutionTable();
    if (substitution.isEmpty())
        return table;
    for (const QString &line : lines) {
        // A line decoded to "id=7|name=Gate" adds camera 7 as "Gate". Both variables start empty
        // on each line, so parts of different lines never combine.
        QString idText;
        QString name;
        for (const QString &field : decodeWith(substitution, payloadOf(line)).split('|')) {
            if (field.contains("id="))
                idText = markerRemoved(field, "id=");
            if (field.contains("name="))
                name = markerRemoved(field, "name=");
        }
        if (!idText.isEmpty() && !name.isEmpty())
            insertNew(table, idText.toInt(), name);
    }
    return table;
}

void ZTFile::create_ztnfo_index_file(const QString &path, const CameraNameTable &table)
{
    QJsonArray cameras;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        cameras.append(QJsonObject{{"cam_id", it.key()}, {"cam_name", it.value()}});
    QByteArray json = QJsonDocument(QJsonObject{{"cameras", cameras}}).toJson(QJsonDocument::Compact);
    // Names stay out of the log: the path and the count tell what was written.
    logMessage("[INFO] ZTFile :: create ztnfo index file :: path    " + path);
    logMessage("[INFO] ZTFile :: create ztnfo index file :: cameras " + QString::number(table.size()));
    // The same list again is not rewritten: a new file would change the day
    // folder's time, and with it make the next tree hash of the day walk
    // every recording folder again.
    if (holdsList(path, table))
        return;
    Encrypt().encryptToFile(std::move(json), path);
}

CameraNameTable ZTFile::hash_cameras_list(const QString &folder, CameraNameTable table)
{
    if (folder.isEmpty()) {
        logMessage("[ERROR] ZTFile :: hash cameras list :: root directory is empty");
        return table;
    }
    // Camera 2's list before camera 10's: the table keeps the reading order.
    QFileInfoList files = QDir(folder).entryInfoList({"*.ztnfo"}, QDir::Files, QDir::NoSort);
    NumberedNameOrder::sort(files);
    auto merge = [&table](const QFileInfo &f) {
        logMessage("[INFO] ZTFile :: hash cameras list :: ztnfo filename :: " + f.filePath());
        table = check_and_parse_nfo_file(f, table);
    };
    // Lists with "index" in the name are read first. All lists are merged only if the table is
    // still empty afterwards, because there was no such list or it gave no camera; a table that
    // came in filled therefore never reaches the second pass.
    for (const QFileInfo &f : files) {
        if (f.fileName().contains("index"))
            merge(f);
    }
    if (table.isEmpty()) {
        for (const QFileInfo &f : files)
            merge(f);
    }
    return table;
}

QString ZTFile::read_tag_file(const QFileInfo &file)
{
    const QByteArray plain = decryptedFile(file);
    return plain.isEmpty() ? QString() : QString::fromUtf8(plain);
}

std::unique_ptr<ZTTag> ZTFile::check_and_parse_tag_file(const QFileInfo &file)
{
    const QByteArray plain = decryptedFile(file);
    if (plain.isEmpty())
        return nullptr;
    const QJsonObject o = jsonObject(plain);
    // An object with a filled "tags" array holds a list, not the single tag this method returns,
    // so the answer is null.
    if (!o.value("tags").toArray().isEmpty())
        return nullptr;
    auto text = [&o](const char *key) {
        const QJsonValue v = o.value(key);
        return v.isString() ? v.toString() : QString();
    };
    auto tag = std::make_unique<ZTTag>();
    tag->set_tag_id(text("tag_id"));
    tag->set_tag_datetime(text("tag_datetime"));
    // The id is a number in the file but text in the tag; a missing or non-numeric one becomes
    // "-1".
    tag->set_cam_id(QString::number(o.value("tag_cam_id").toInt(-1)));
    tag->set_user_id(text("tag_user_id"));
    tag->set_name(text("tag_name"));
    tag->set_created_at(text("tag_created_at"));
    tag->set_description(text("tag_description"));
    tag->set_encoded_at(text("file_encoded_at"));
    return tag;
}

// Every path returns a tag object, so a missing or unreadable file or a bad substitution table
// shows as a tag with no field set, not as the null that check_and_parse_tag_file gives.
std::unique_ptr<ZTTag> ZTFile::check_and_parse_tag_file_old_format(const QFileInfo &file)
{
    const QString path = file.filePath();
    logMessage("[INFO] ZTFile :: check_and_parse_tag_file_old_format " + path);
    auto tag = std::make_unique<ZTTag>();
    if (!file.exists()) {
        logMessage("[ERROR] ZTFile :: check_and_parse_tag_file_old_format " + path + " do not exist.");
        return tag;
    }
    QStringList lines;
    if (!readLines(file, &lines))
        return tag;
    const QString substitution = substitutionTable();
    if (substitution.isEmpty())
        return tag;
    for (const QString &line : lines) {
        // All lines fill the same tag, so its fields may be spread over several of them.
        for (const QString &field : decodeWith(substitution, payloadOf(line)).split('|'))
            applyOldTagField(*tag, field);
    }
    // The lines themselves stay out of the log.
    logMessage("[INFO] ZTFile :: check_and_parse_tag_file_old_format :: lines " + QString::number(lines.size()));
    return tag;
}
