/*
 * Converts between the bytes of an INI file in Qt's format and a flat map from slash-separated
 * keys to variants. On reading, parse has readLine cut out one logical line at a time, decodes its
 * two sides with unescapeKey and unescapeValue, and then gives the text a type. On writing,
 * serialize gathers the keys by their first path part and sends them through escapeKey and
 * escapeValue. The two directions mirror each other, so a change to an escape or a typed form on
 * one side needs its counterpart on the other.
 */
#include "settings/IniText.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace initext {

namespace {

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool isSpecial(char ch)
{
    return ch == '\n' || ch == '\r' || ch == '"' || ch == ';' || ch == '=' || ch == '\\';
}

int hexValue(char16_t ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

int octValue(char16_t ch)
{
    return ch >= '0' && ch <= '7' ? ch - '0' : -1;
}

// One logical line from pos: a value may run over line ends inside quotes
// or after a backslash; a ";" at its start or outside quotes starts a
// comment. Returns false at the end of the data.
bool readLine(QByteArrayView data, qsizetype &pos, qsizetype &start, qsizetype &length, qsizetype &equals)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < size && isSpace(data.at(start)))
        ++start;
    qsizetype i = start;
    while (i < size) {
        char ch = data.at(i);
        while (!isSpecial(ch)) {
            if (++i == size)
                goto done;
            ch = data.at(i);
        }
        ++i;
        if (ch == '=') {
            // Only the first "=" outside quotes parts key from value: "a=b=c" is key "a" with
            // value "b=c". If none is found, equals stays -1 and parse drops the line.
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < size) {
                // The byte after a backslash is taken without a look, so \" does not end a quoted
                // text and a backslash before a line end carries the value on. A CR LF or LF CR
                // pair counts as one line end.
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (i == start + 1) { // ';' opening a comment line
            // Drops the comment and starts the line afresh after it. An "=" inside the comment is
            // passed over here, so equals is still -1.
            while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                ++i;
            while (i < size && isSpace(data.at(i)))
                ++i;
            start = i;
        } else if (!inQuotes) {
            // Steps back so that the next call begins at the ";" and skips it as a comment: "a=1
            // ;note" yields the line "a=1 " first.
            --i;
            goto done;
        }
    }
done:
    pos = i;
    length = i - start;
    // Zero length means that only spaces or comments were left, which ends the loop in parse.
    return length > 0;
}

// Undoes escapeKey: a backslash becomes "/", "%20" a space and "%U20AC" the euro sign. A malformed
// escape is not an error: its "%" stays as text and the rest is read as ordinary characters, so
// "5%zz" comes out unchanged.
QString unescapeKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString result;
    result.reserve(decoded.size());
    qsizetype i = 0;
    while (i < decoded.size()) {
        const char16_t ch = decoded.at(i).unicode();
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == decoded.size() - 1) {
            result += QChar(ch);
            ++i;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (decoded.at(first) == QLatin1Char('U')) {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code =
            first + digits > decoded.size() ? 0 : QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// The limit marks the part that trimming must not touch. unescapeValue moves it up after an
// escape, so a tab written as \t survives at the end of a value while a bare one goes.
void chopTrailingSpaces(QString &text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// 0 means "no simple escape". It is free for that use because a NUL is written as \0 and read by
// the octal branch of unescapeValue.
char16_t simpleEscape(char ch)
{
    switch (ch) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
        return '"';
    case '?':
        return '?';
    case '\'':
        return '\'';
    case '\\':
        return '\\';
    default:
        return 0;
    }
}

// A value's text: quotes, escapes, and the commas of a list. Returns whether
// the value is a list (then *list holds its items).
bool unescapeValue(QByteArrayView text, QString *single, QStringList *list)
{
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    QString current;
    qsizetype i = 0;
    const qsizetype size = text.size();
    const auto skipSpaces = [&] {
        while (i < size && (text.at(i) == ' ' || text.at(i) == '\t'))
            ++i;
    };
    skipSpaces();
    qsizetype chopLimit = 0;
    while (i < size) {
        const char ch = text.at(i);
        if (ch == '\\') {
            if (++i >= size)
                break;
            const char escaped = text.at(i++);
            if (const char16_t simple = simpleEscape(escaped)) {
                current += QChar(simple);
                chopLimit = current.size();
                continue;
            }
            // An "x" counts as hex only with a digit behind it. Escapes that fit no branch vanish:
            // \q adds nothing.
            const bool hex = escaped == 'x' && i < size && hexValue(text.at(i)) >= 0;
            if (hex || octValue(escaped) >= 0) {
                char16_t value = hex ? 0 : char16_t(octValue(escaped));
                // Takes as many digits as follow, with no fixed width, and keeps the low 16 bits:
                // \x1f gives 1, then 1 * 16 + 15 = 31. This is why escapeText has to escape a hex
                // digit that comes after a numeric escape.
                while (i < size) {
                    const int digit = hex ? hexValue(text.at(i)) : octValue(text.at(i));
                    if (digit < 0)
                        break;
                    value = char16_t(value * (hex ? 16 : 8) + digit);
                    ++i;
                }
                current += QChar(value);
            } else if ((escaped == '\n' || escaped == '\r') && i < size) {
                const char next = text.at(i);
                if ((next == '\n' || next == '\r') && next != escaped)
                    ++i;
            }
            chopLimit = current.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(current, chopLimit);
            isList = true;
            list->append(current);
            current.clear();
            chopLimit = 0;
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            // Collects a whole run of ordinary bytes before decoding, because a UTF-8 character of
            // several bytes must not be cut. The stop bytes are ASCII and cannot occur inside one.
            qsizetype j = i + 1;
            while (j < size && text.at(j) != '\\' && text.at(j) != '"' && (inQuotes || text.at(j) != ','))
                ++j;
            current += QString::fromUtf8(text.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted)
        chopTrailingSpaces(current, chopLimit);
    // The last item has no comma after it, so it is added here; "a," gives "a" and an empty item.
    if (isList)
        list->append(current);
    else
        *single = current;
    return isList;
}

// open is the index of "(" and the text must end in ")". For "@Size(3 4)", 10 characters with open
// at 5, it takes 10 - 5 - 2 = 3 characters from index 6: "3 4".
QStringList splitArguments(const QString &text, qsizetype open)
{
    return text.mid(open + 1, text.size() - open - 2).split(QLatin1Char(' '));
}

// Undoes variantToText. Text without a leading "@" stays a string, numbers and booleans included.
// A @Rect, @Size or @Point with the wrong count of numbers comes back as its text.
QVariant textToVariant(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return QStringView(text).sliced(8).chopped(1).toString();
        const bool dateTime = text.startsWith(QLatin1String("@DateTime("));
        if (dateTime || text.startsWith(QLatin1String("@Variant("))) {
            QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).chopped(1).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            // Must be the version variantToText writes with, or the bytes can be misread.
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            stream >> value;
            return value;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = splitArguments(text, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    // A doubled "@" stands for a text that really begins with one: "@@home" gives "@home".
    if (text.startsWith(QLatin1String("@@")))
        return text.sliced(1);
    return text;
}

// The result stays a string list as long as no item begins with a single "@". The first that does
// turns the whole into a variant list, its items converted one by one.
QVariant listToVariant(QStringList items)
{
    for (QString &item : items) {
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.size() < 2 || item.at(1) != QLatin1Char('@')) {
            QVariantList values;
            for (const QString &each : std::as_const(items))
                values.append(textToVariant(each));
            return values;
        }
        item.remove(0, 1);
    }
    return items;
}

// A NUL counts as a failure too, although it is valid UTF-8.
bool isUtf8(QByteArrayView data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(data);
    return !decoder.hasError() && !decoded.contains(QChar::Null);
}

// ASCII letters, digits, "_", "-" and "." pass; other characters up to 0xFF become two hex digits,
// the rest four. A real backslash becomes "%5C", which leaves the bare one free to stand for "/".
void escapeKey(const QString &key, QByteArray &out)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    for (const QChar qch : key) {
        uint ch = qch.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hexDigits[ch / 16];
            out += hexDigits[ch % 16];
        } else {
            out += "%U";
            QByteArray code;
            for (int j = 0; j < 4; ++j, ch >>= 4)
                code.prepend(hexDigits[ch % 16]);
            out += code;
        }
    }
}

void escapeText(const QString &text, QByteArray &out)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    // Byte arrays and streamed values keep their bytes one for one.
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")));
    const qsizetype start = out.size();
    QStringEncoder toUtf8(QStringEncoder::Utf8); // keeps surrogate pairs whole
    for (const QChar qch : text) {
        const uint ch = qch.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // After a numeric escape a hex digit would be read as part of the number, so a NUL
        // followed by "1" is written \0\x31. The flag stays set because that output ends in a
        // number again.
        if (escapeNextIfDigit && hexValue(char16_t(ch)) >= 0) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (utf8) {
                out += toUtf8(QStringView(&qch, 1));
            } else {
                out += char(ch);
            }
        }
    }
    // Bare spaces at either end would be lost in unescapeValue, and ";", "," and "=" can have a
    // meaning outside quotes. The need is known only after the whole text, hence the insertion at
    // start.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString variantToText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    // The type is not recorded for these: 5 comes back as the text "5" and true as "true".
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        const bool dateTime = value.userType() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes.constData(), bytes.size()) +
               QLatin1Char(')');
    }
    }
}

void escapeValue(const QVariant &value, QByteArray &out)
{
    const int type = value.metaType().id();
    // A one-item variant list is written as its item, as Qt does.
    if (type != QMetaType::QStringList && (type != QMetaType::QVariantList || value.toList().size() == 1)) {
        escapeText(variantToText(value), out);
        return;
    }
    const QVariantList items = value.toList();
    // An empty list shares its text with an invalid value and is read back as one. A string list
    // of one item has no comma and comes back as a plain string.
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        escapeText(variantToText(items.at(i)), out);
    }
}

} // namespace

// Reads what it can and does not stop at bad input. *clean turns false when the data does not end
// in a line end, is not UTF-8 or holds a NUL, or when a header lacks its "]" or another line its
// "=".
QSettings::SettingsMap parse(QByteArrayView data, bool *clean)
{
    *clean = data.isEmpty() || ((data.back() == '\n' || data.back() == '\r') && isUtf8(data));
    // The byte order mark would otherwise become part of the first key or header.
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    QSettings::SettingsMap map;
    QString section;
    qsizetype pos = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
    while (readLine(data, pos, start, length, equals)) {
        const QByteArrayView line = data.sliced(start, length);
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0) {
                *clean = false;
                close = length;
            }
            const QByteArrayView name = line.first(close).sliced(1).trimmed();
            section.clear();
            // [General] is the root, so its keys get no prefix. [%General] is how serialize writes
            // a section that is really called general.
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                continue;
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1));
            else
                section = unescapeKey(name);
            section += QLatin1Char('/');
            continue;
        }
        if (equals < 0) {
            *clean = false;
            continue;
        }
        const QString key = section + unescapeKey(line.first(equals - start).trimmed());
        QString single;
        QStringList list;
        const bool isList = unescapeValue(line.sliced(equals - start + 1), &single, &list);
        // A key met again replaces the earlier value, and a section may be opened more than once.
        map.insert(key, isList ? listToVariant(list) : textToVariant(single));
    }
    return map;
}

QByteArray serialize(const QSettings::SettingsMap &map)
{
#ifdef Q_OS_WIN
    const QByteArray eol = "\r\n";
#else
    const QByteArray eol = "\n";
#endif
    // Section name (empty for the root) to its keys below it, in key order.
    QMap<QString, QList<QSettings::SettingsMap::const_iterator>> sections;
    // Stores iterators, not copies; they stay valid because map is not changed here. The empty
    // name sorts first, so the root keys come before the named sections.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        sections[slash < 0 ? QString() : it.key().left(slash)].append(it);
    }
    QByteArray out;
    bool first = true;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray header;
        escapeKey(section.key(), header);
        if (header.isEmpty())
            header = "[General]";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (!first)
            out += eol;
        first = false;
        out += header + eol;
        // Cuts the section and its slash: "favoris/7/0" has a skip of 7 + 1 = 8, leaving "7/0",
        // which escapeKey writes as 7\0.
        const qsizetype skip = section.key().isEmpty() ? 0 : section.key().size() + 1;
        for (const auto &entry : section.value()) {
            escapeKey(entry.key().sliced(skip), out);
            out += '=';
            escapeValue(entry.value(), out);
            out += eol;
        }
    }
    return out;
}

} // namespace initext
