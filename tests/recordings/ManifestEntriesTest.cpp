// The packed manifest reader against the JSON parser it stands in for: on
// well-formed and broken texts alike it must give the same elements, with the
// same four texts, as QJsonDocument::fromJson(text).array().
#include "recordings/integrity/ManifestEntries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Both parsers read the same bytes, and the JSON parser's result is the yardstick. A text it
// refuses, or one whose top level is not an array, gives an empty array there, so the packed
// reader must then report zero entries.
void expectSameAsJsonParser(const QByteArray &text)
{
    const QJsonArray expected = QJsonDocument::fromJson(text).array();
    const ManifestEntries entries = ManifestEntries::parse(text.constData(), text.size());
    // The loop below indexes both sides by the same i, so a difference in size ends the check
    // here.
    ASSERT_EQ(entries.size(), expected.size());
    // Read one after another and at every index (from the last whole entry).
    ManifestEntries::Cursor cursor(entries);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonValue value = expected.at(i);
        const QJsonObject object = value.toObject();
        // The braced list is evaluated left to right, once per index, so the cursor advances
        // exactly one entry each round and stays level with i.
        for (const ManifestEntries::Entry &entry : {cursor.next(), entries.at(i)}) {
            EXPECT_EQ(entry.isObject, value.isObject());
            // toString() gives an empty text for a missing or non-string member, so
            // "absolutepath":7 is expected to read as empty.
            EXPECT_EQ(entry.file, object.value("file").toString());
            EXPECT_EQ(entry.absolutePath, object.value("absolutepath").toString());
            EXPECT_EQ(entry.path, object.value("path").toString());
            EXPECT_EQ(entry.sha256, object.value("sha256").toString());
        }
    }
}

// The separator may carry elements of its own: 40 entries joined by ",1,{...}," make 40 + 39 * 2 =
// 118 elements.
QByteArray manyEntries(int count, const QByteArray &separator)
{
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += separator;
        const QByteArray n = QByteArray::number(i);
        // The four backslashes here are two in the JSON text and one after decoding. The digest
        // repeats one hex digit 64 times, so entry 17 gets 64 times '1'.
        text += "{\"file\":\"" + n + ".ztvideo\",\"absolutepath\":\"C:\\\\Exports\\\\" + n +
                ".ztvideo\",\"path\":\"m/" + n + ".ztvideo\",\"sha256\":\"" +
                QByteArray(64, "0123456789abcdef"[i % 16]) + "\"}";
    }
    return text + "]";
}

} // namespace

TEST(ManifestEntries, TheSameAsTheJsonParser)
{
    const QByteArray digest(64, 'e');
    // The text with an embedded zero byte needs its explicit length 4, since a plain literal would
    // end at the zero.
    const QList<QByteArray> texts = {
        // well-formed
        "[]", " [ ] ", "\xEF\xBB\xBF[{\"file\":\"a\"}]", "\t\r\n[1, \"x\" ,null]\r\n",
        "[{\"file\":\"a,b]}\",\"sha256\":\"" + digest + "\",\"path\":\"q\\\"[{\"}]",
        "[{\"file\":\"a\",\"file\":\"b\",\"absolutepath\":7,\"path\":[\",\",{}],\"sha256\":\"ABCDEF\"}]",
        "[{\"file\":\"\\u00e9t\\u00e9 \\ud83d\\ude00\",\"path\":\"\\ud800 lone\",\"sha256\":\"" + digest.left(63) +
            "g\"}]",
        "[{\"file\":\"caf\xC3\xA9\",\"sha256\":\"" + digest + "0\"}]", "[[1,2],{\"a\":{\"b\":[]}},\"s\"]",
        manyEntries(600, ","), manyEntries(512, " ,\n"), manyEntries(256, ","),
        manyEntries(40, ",1,{\"path\":\"m/1\\ud800\",\"sha256\":\"" + digest + "X\"},"),
        // not one well-formed array
        "", "   ", "{\"file\":\"a\"}", "\"text\"", "[", "[1", "[1,]", "[,1]", "[1,,2]", "[1 2]", "[1}",
        "[{\"a\":1]", "[\"open]", "[1] x", "[1]]", QByteArray("[1]\0", 4), "\f[1]", "[1]\f", " \xEF\xBB\xBF[1]",
        "[\"a\x01\"]", "[\"\xC3\"]", "[{\"file\":\"a\"},]", manyEntries(300, ",").replace("257.ztvideo\"", "257\""),
        manyEntries(256, ",").chopped(1) + ",]",
    };
    for (const QByteArray &text : texts) {
        // The generated texts run to hundreds of entries, so a failure names only the first 120
        // bytes.
        SCOPED_TRACE(text.left(120).toStdString());
        expectSameAsJsonParser(text);
    }
}
