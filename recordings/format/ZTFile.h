#pragma once

#include "recordings/format/CameraNameTable.h"
#include "recordings/format/ZTTag.h"

#include <QFileInfo>
#include <QObject>
#include <QString>

#include <memory>

// Camera lists (.ztnfo) and tags (.zttag) of an export. Both are encrypted
// whole (see Encrypt); their plaintext is UTF-8 JSON:
//   camera list, list form    {"cameras":[{"cam_id":4,"cam_name":"Hall"},...]}
//   camera list, single form  {"cam_id":4,"cam_name":"Hall"}
//   tag                       {"tag_id":..,"tag_datetime":"yyyyMMddHHmmss..",
//                              "tag_cam_id":4,"tag_name":..,...}
// Older exports hold plain text lines "<prefix>_<payload>[_...]" whose
// payload is scrambled with the substitution table of the deployment
// settings ("metadata/substitution_table", 62 characters, a permutation of
// A-Z a-z 0-9): unscramble, reverse, Base64-decode, UTF-8, then fields
// separated by "|" ("id=", "name=", "cam_id=", ...).
//
// Tables travel by value: each call returns the table with the new cameras
// added, and an id already present keeps its first name. Nothing throws and
// nothing reports an error: an unreadable file adds nothing. Decrypted
// contents never reach the log (paths and counts do). No state: safe on any
// thread.
class ZTFile : public QObject
{
public:
    static CameraNameTable check_and_parse_nfo_file(const QFileInfo &file, CameraNameTable table);
    // The same with the file's bytes read already (its name still counts).
    static CameraNameTable check_and_parse_nfo_file(const QFileInfo &file, const QByteArray &cipher,
                                                    CameraNameTable table);
    static CameraNameTable check_and_parse_nfo_file_old_format(const QFileInfo &file, CameraNameTable table);
    // Writes the table as an encrypted list-form file (compact JSON,
    // atomically, creating the folder); failures show in the log only.
    static void create_ztnfo_index_file(const QString &path, const CameraNameTable &table);
    // The cameras of the folder's own *.ztnfo files (not recursive): the
    // files named "index" first, every file when those yield nothing.
    static CameraNameTable hash_cameras_list(const QString &folder, CameraNameTable table);

    // The decrypted JSON text of a tag file; a null text when decryption
    // fails or gives nothing.
    static QString read_tag_file(const QFileInfo &file);
    // A record from the single-object form; none for {"tags":[...]} with
    // elements or an unreadable file.
    static std::unique_ptr<ZTTag> check_and_parse_tag_file(const QFileInfo &file);
    // A record from the old plain form; always a record (empty when the file
    // cannot be read).
    static std::unique_ptr<ZTTag> check_and_parse_tag_file_old_format(const QFileInfo &file);

    // Decodes one old-form payload with the table of the settings; empty
    // when the table is missing or not a permutation of the 62 characters.
    static QString decodeOldPayload(const QString &payload);

private:
    static CameraNameTable parse_nfo_plain(const QFileInfo &file, const QByteArray &plain, CameraNameTable table);
};
