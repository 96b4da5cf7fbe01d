/*
 * Reads and writes INI text for QSettings while leaving serialised objects undecoded. Reading cuts
 * the text into sections with readLine, lets readSection split each line into key and value, and
 * turns the unescaped value into a QVariant through toVariant or listToVariant. Writing goes the
 * other way through escapeKey and writeValue. A value that holds an encoded object travels as its
 * raw file bytes, marked by keptText, and is written back unchanged. Damaged lines are reported by
 * the result of read, but the rest of the text is still read.
 */
#include "orvane/common/inisettingsformat.h"

#include <QByteArrayList>
#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>

// The text rules are the ones Qt's INI reader and writer follow, so a file either of them
// wrote reads the same through the other: lines may run on after a backslash or inside
// quotes, ';' starts a comment, commas make a list, and a section may come back later in
// the file.

namespace OV {

namespace {

// Bit flags: Space can be skipped at the start of a line, Special makes readLine stop and look.
// Line ends carry both, so blank lines vanish with the indentation.
enum CharTrait : uchar { Space = 1, Special = 2 };

inline uchar traitsOf(char ch)
{
    switch (ch) {
    case '\t':
    case ' ':
        return Space;
    case '\n':
    case '\r':
        return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return Special;
    default:
        return 0;
    }
}

const char kHexDigits[] = "0123456789ABCDEF";

// One logical line from `dataPos`: its start, length and first '=' outside quotes.
bool readLine(const QByteArray &data, int &dataPos, int &lineStart, int &lineLen, int &equalsPos)
{
    const int dataLen = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = dataPos;
    // Line ends count as Space, so this passes over blank lines as well as indentation.
    while (lineStart < dataLen && (traitsOf(data.at(lineStart)) & Space))
        ++lineStart;

    int i = lineStart;
    while (i < dataLen) {
        char ch = data.at(i);
        // Runs over ordinary characters quickly; when the data ends inside the run, the line ends
        // there too.
        while (!(traitsOf(ch) & Special)) {
            if (++i == dataLen)
                goto done;
            ch = data.at(i);
        }
        ++i;
        if (ch == '=') {
            // Only the first '=' outside quotes separates key and value, so "a=b=c" is key "a"
            // with value "b=c". i has already moved on, hence the minus one.
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                // Steps back so the line end is not counted in the length; the next call skips it
                // as leading space. Inside quotes a line end belongs to the value and the scan
                // goes on.
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < dataLen) {
                // The escaped character is taken together with its backslash. That way an escaped
                // quote does not toggle inQuotes and an escaped line end does not finish the line.
                const char escaped = data.at(i++);
                if (i < dataLen) {
                    const char next = data.at(i);
                    // \n, \r, \r\n and \n\r all end a line
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            // A comment at the start is skipped up to the next line with text, and the line then
            // starts there. The comment's own quotes and '=' are never looked at.
            if (i == lineStart + 1) {
                while (i < dataLen && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < dataLen && (traitsOf(data.at(i)) & Space))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                // A ';' after other text ends the line but is not consumed, so the next call
                // starts on it and skips it as a comment. "a=1;x" followed by "b=2" gives "a=1"
                // and then "b=2".
                --i;
                goto done;
            }
        }
    }
done:
    dataPos = i;
    lineLen = i - lineStart;
    // The length is zero only at the end of the data, which is what ends the callers' loops.
    return lineLen > 0;
}

// Reverses escapeKey and appends to result, so a section prefix already there is kept. "my%20key"
// becomes "my key", a backslash becomes '/', and "%U4E2D" becomes the one character with that
// code. A '%' that starts no valid escape stands for itself.
void unescapeKey(const QByteArray &key, int from, int to, QString &result)
{
    int i = from;
    while (i < to) {
        int ch = uchar(key.at(i));
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        // A '%' in the last position cannot start an escape and is copied as it is.
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(char(ch));
            ++i;
            continue;
        }
        // Two hex digits follow a plain '%', four follow "%U"; the fixed widths mean no end mark
        // is needed.
        int numDigits = 2;
        int firstDigitPos = i + 1;
        if (key.at(i + 1) == 'U') {
            ++firstDigitPos;
            numDigits = 4;
        }
        // Too few characters are left for the digits, so only the '%' is taken and what follows is
        // read as ordinary text.
        if (firstDigitPos + numDigits > to) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        bool ok = false;
        ch = key.mid(firstDigitPos, numDigits).toInt(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(ch);
        i = firstDigitPos + numDigits;
    }
}

// Removes blanks from the end but never below limit, which protects those made by an escape. The
// value "a\t" followed by two spaces keeps its tab and loses the spaces.
void chopTrailingSpaces(QString &str, int limit)
{
    int n = str.size() - 1;
    QChar ch;
    while (n >= limit && ((ch = str.at(n)) == QLatin1Char(' ') || ch == QLatin1Char('\t')))
        str.truncate(n--);
}

// The value text between `from` and `to`; true where it is a list (it had a bare comma).
bool unescapeValue(const QByteArray &str, int from, int to, QString &stringResult,
                   QStringList &listResult, QTextCodec *utf8)
{
    static const char escapeCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                          {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                          {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};

    bool isList = false;
    bool inQuotes = false;
    // Quotes anywhere in an item switch off the trimming of its trailing blanks, since they may be
    // meant.
    bool currentValueIsQuoted = false;
    uint escapeVal = 0;
    int i = from;
    char ch;
    int chopLimit = 0;

// Reached at the start of the value, after a bare comma and after a closing quote: unquoted blanks
// in these places are not part of the value.
skipSpaces:
    while (i < to && ((ch = str.at(i)) == ' ' || ch == '\t'))
        ++i;
normal:
    // Set again after each escape, so the characters gathered so far are out of reach of
    // chopTrailingSpaces.
    chopLimit = stringResult.size();
    while (i < to) {
        switch (str.at(i)) {
        case '\\':
            ++i;
            // A lone backslash at the very end has nothing to escape and simply ends the value.
            if (i >= to)
                goto end;
            ch = str.at(i++);
            for (const auto &code : escapeCodes) {
                if (ch == code[0]) {
                    stringResult += QLatin1Char(code[1]);
                    goto normal;
                }
            }
            if (ch == 'x') {
                escapeVal = 0;
                if (i >= to)
                    goto end;
                ch = str.at(i);
                // Only looked at, not consumed: hexEscape reads this digit again. Without a hex
                // digit the "\x" is dropped.
                if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f'))
                    goto hexEscape;
            } else if (ch >= '0' && ch <= '7') {
                // The first octal digit is already consumed, so it seeds the value and octEscape
                // goes on with the next.
                escapeVal = uint(ch - '0');
                goto octEscape;
            } else if (ch == '\n' || ch == '\r') {
                if (i < to) {
                    // A line end of two different characters counts as one, so the value continues
                    // on the next line with no break in it.
                    const char next = str.at(i);
                    if ((next == '\n' || next == '\r') && next != ch)
                        ++i;
                }
            }
            // any other escaped character is dropped
            chopLimit = stringResult.size();
            break;
        case '"':
            ++i;
            currentValueIsQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                goto skipSpaces;
            break;
        case ',':
            if (!inQuotes) {
                if (!currentValueIsQuoted)
                    chopTrailingSpaces(stringResult, chopLimit);
                // listResult is cleared only at the first bare comma. Callers reuse the list
                // between values and must look at it only when the result is true.
                if (!isList) {
                    isList = true;
                    listResult.clear();
                }
                listResult.append(stringResult);
                stringResult.clear();
                currentValueIsQuoted = false;
                ++i;
                goto skipSpaces;
            }
            Q_FALLTHROUGH();
        default: {
            // Starts one past i so that a comma inside quotes, which falls through to here, is
            // copied; starting at i would loop forever.
            int j = i + 1;
            // The run is cut only at ASCII characters, so a multi-byte UTF-8 sequence always
            // reaches the codec in one piece.
            while (j < to) {
                ch = str.at(j);
                if (ch == '\\' || ch == '"' || ch == ',')
                    break;
                ++j;
            }
            // Bytes as they stand are Latin-1, or UTF-8 in a file that starts with its mark.
            if (utf8) {
                stringResult += utf8->toUnicode(str.constData() + i, j - i);
            } else {
                for (int k = i; k < j; ++k)
                    stringResult += QLatin1Char(str.at(k));
            }
            i = j;
        }
        }
    }
    // The last item has no comma after it, so its trailing blanks are trimmed here.
    if (!currentValueIsQuoted)
        chopTrailingSpaces(stringResult, chopLimit);
    goto end;

// Takes as many hex digits as follow, not a fixed number, which is why escapeString must also
// escape a digit that comes after such an escape. "\x41" gives code 65, and of a longer number
// only the low 16 bits remain.
hexEscape:
    if (i >= to) {
        stringResult += QChar(ushort(escapeVal));
        goto end;
    }
    ch = str.at(i);
    // Only the local copy is put in upper case for the table lookup; if it is no digit, the
    // character is read again from str at normal.
    if (ch >= 'a')
        ch -= 'a' - 'A';
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) {
        escapeVal <<= 4;
        escapeVal += uint(strchr(kHexDigits, ch) - kHexDigits);
        ++i;
        goto hexEscape;
    }
    stringResult += QChar(ushort(escapeVal));
    goto normal;

// Works like hexEscape with three bits a digit: "\101" is 1, then 8, then 65.
octEscape:
    if (i >= to) {
        stringResult += QChar(ushort(escapeVal));
        goto end;
    }
    ch = str.at(i);
    if (ch >= '0' && ch <= '7') {
        escapeVal <<= 3;
        escapeVal += uint(ch - '0');
        ++i;
        goto octEscape;
    }
    stringResult += QChar(ushort(escapeVal));
    goto normal;

end:
    // Appends what follows the last comma, even if empty: "a, b" gives two items, and "a," gives
    // "a" and an empty one.
    if (isList)
        listResult.append(stringResult);
    return isList;
}

// idx is the position of the opening bracket, stepped over first. For "@Size(10 20)" it is 5 and
// the result is "10" and "20"; the closing bracket adds the last item.
QStringList splitArgs(const QString &s, int idx)
{
    QStringList result;
    QString item;
    for (++idx; idx < s.size(); ++idx) {
        const QChar c = s.at(idx);
        if (c == QLatin1Char(')')) {
            result.append(item);
        } else if (c == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

bool isEncodedObject(const QString &s)
{
    // Both forms carry serialised bytes. Text that lacks the closing bracket is not an encoded
    // object and stays an ordinary string.
    return s.endsWith(QLatin1Char(')'))
           && (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime(")));
}

// What one value text stands for; encoded objects are never decoded (the caller keeps
// their text).
QVariant toVariant(const QString &s)
{
    if (!s.startsWith(QLatin1Char('@')))
        return s;
    if (s.endsWith(QLatin1Char(')'))) {
        // The prefix is 11 characters long, and 12 also takes off the closing bracket:
        // "@ByteArray(abc)" has 15 characters, which leaves 3.
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return s.midRef(11, s.size() - 12).toLatin1();
        if (s.startsWith(QLatin1String("@String(")))
            return s.mid(8, s.size() - 9);
        // With the wrong number of arguments, here and in the two forms below, nothing is returned
        // and the text stays a string, as in "@Rect(1 2)".
        if (s.startsWith(QLatin1String("@Rect("))) {
            const QStringList args = splitArgs(s, 5);
            if (args.size() == 4)
                return QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt());
        } else if (s.startsWith(QLatin1String("@Size("))) {
            const QStringList args = splitArgs(s, 5);
            if (args.size() == 2)
                return QSize(args[0].toInt(), args[1].toInt());
        } else if (s.startsWith(QLatin1String("@Point("))) {
            const QStringList args = splitArgs(s, 6);
            if (args.size() == 2)
                return QPoint(args[0].toInt(), args[1].toInt());
        } else if (s == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    // Undoes the doubling done by valueToString: "@@name" stands for the string "@name".
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    return s;
}

// A list becomes a list of values as soon as one item is marked with '@'.
QVariant listToVariant(const QStringList &items, bool *encoded)
{
    QStringList strings = items;
    for (int i = 0; i < strings.size(); ++i) {
        const QString &str = strings.at(i);
        if (!str.startsWith(QLatin1Char('@')))
            continue;
        // A doubled '@' is only an escaped one, so the list can stay a list of strings.
        if (str.size() >= 2 && str.at(1) == QLatin1Char('@')) {
            strings[i].remove(0, 1);
            continue;
        }
        // From the first real marker on, all items are converted afresh from items, not strings,
        // because earlier entries of strings may already have lost an '@'.
        QVariantList values;
        values.reserve(items.size());
        for (const QString &item : items) {
            // One encoded object is enough to give up the whole list: the caller then keeps the
            // source text of all items together.
            if (isEncodedObject(item)) {
                *encoded = true;
                return QVariant();
            }
            values.append(toVariant(item));
        }
        return values;
    }
    return strings;
}

// section is empty or ends in '/', so a key can be appended to it directly. Returns false if any
// line had no '=', but the other lines are still entered in the map.
bool readSection(const QString &section, const QByteArray &data, QSettings::SettingsMap &map,
                 QTextCodec *utf8)
{
    bool ok = true;
    int dataPos = 0;
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = -1;
    QStringList listValue;
    while (readLine(data, dataPos, lineStart, lineLen, equalsPos)) {
        char ch = data.at(lineStart);
        if (equalsPos == -1) {
            if (ch != ';')
                ok = false;
            continue;
        }
        int keyEnd = equalsPos;
        // Blanks between the key and '=' are not part of the key; a blank that belongs to it is
        // written as "%20".
        while (keyEnd > lineStart && ((ch = data.at(keyEnd - 1)) == ' ' || ch == '\t'))
            --keyEnd;
        const int valueStart = equalsPos + 1;
        const int valueEnd = lineStart + lineLen;

        QString key = section;
        unescapeKey(data, lineStart, keyEnd, key);
        QString stringValue;
        bool encoded = false;
        QVariant value;
        if (unescapeValue(data, valueStart, valueEnd, stringValue, listValue, utf8)) {
            value = listToVariant(listValue, &encoded);
        } else {
            encoded = isEncodedObject(stringValue);
            if (!encoded)
                value = toVariant(stringValue);
        }
        // Keeps the bytes exactly as they stand in the file, escapes and quotes included, so
        // writeValue can put them back without any conversion.
        if (encoded)
            value = IniSettingsFormat::keptText(data.mid(valueStart, valueEnd - valueStart));
        // Insert replaces, so when a key is repeated in a section the last line wins.
        map.insert(key, value);
    }
    return ok;
}

// Letters, digits, '_', '-' and '.' stay as they are; everything else gets a form that unescapeKey
// can reverse. A space becomes "%20" and a '/' a backslash, so neither a bracket nor an '=' in a
// name can break the line.
void escapeKey(const QString &key, QByteArray &result)
{
    for (const QChar c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                   || ch == '_' || ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            // Always two digits, with a leading zero for small codes, since the reader takes
            // exactly two.
            result += kHexDigits[ch / 16];
            result += kHexDigits[ch % 16];
        } else {
            result += "%U";
            char hex[4];
            // Filled from the last digit backwards, because the lowest four bits come off first.
            for (int k = 3; k >= 0; --k, ch >>= 4)
                hex[k] = kHexDigits[ch % 16];
            result.append(hex, 4);
        }
    }
}

// Appends the escaped text in a form unescapeValue turns back into the same string. result already
// holds the start of the line, so startPos marks where this value begins.
void escapeString(const QString &str, QByteArray &result)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const int startPos = result.size();
    for (const QChar c : str) {
        const uint ch = c.unicode();
        // Bare, a ';' would end the line and a ',' would split the value into a list, so the whole
        // text goes into quotes.
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // The reader takes every digit after a numeric escape. Code 1 followed by 'a' must become
        // "\x1\x61", since "\x1a" would read as the single code 26. The flag stays set here
        // because this escape is open-ended too.
        if (escapeNextIfDigit
            && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            // Everything beyond printable ASCII is escaped, so the text produced here reads the
            // same whether the reader assumes Latin-1 or UTF-8.
            if (ch <= 0x1F || ch >= 0x7F) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                result += char(ch);
            }
        }
    }
    // The reader skips blanks around an unquoted value, so a space at either end needs quotes to
    // survive.
    if (needsQuotes
        || (startPos < result.size()
            && (result.at(startPos) == ' ' || result.at(result.size() - 1) == ' '))) {
        result.insert(startPos, '"');
        result += '"';
    }
}

QString valueToString(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        // Each byte becomes one Latin-1 character, so toLatin1 in toVariant gives the same bytes
        // back.
        const QByteArray a = v.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size())
               + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double: {
        // Numbers and bools are written as plain text and come back from the file as strings;
        // whoever reads them has to convert.
        QString result = v.toString();
        // Text with a null character is wrapped in "@String(". Otherwise a leading '@' is doubled,
        // so that the string "@Invalid()" cannot be mistaken for the marker.
        if (result.contains(QChar::Null))
            result = QLatin1String("@String(") + result + QLatin1Char(')');
        else if (result.startsWith(QLatin1Char('@')))
            result.prepend(QLatin1Char('@'));
        return result;
    }
    case QMetaType::QRect: {
        const QRect r = qvariant_cast<QRect>(v);
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = qvariant_cast<QSize>(v);
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = qvariant_cast<QPoint>(v);
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    // A type not listed above is serialised, but after a reload it comes back as kept text and not
    // as its type. Settings that must be read again should use the types above.
    default: {
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            // A fixed stream version keeps the bytes independent of the Qt version that writes
            // them.
            s.setVersion(QDataStream::Qt_4_0);
            s << v;
        }
        return QLatin1String("@Variant(") + QLatin1String(a.constData(), a.size())
               + QLatin1Char(')');
    }
    }
}

void writeValue(const QVariant &value, QByteArray &block)
{
    QByteArray kept;
    // Kept text is already in file form; escaping it again would change it with every save.
    if (IniSettingsFormat::isKeptText(value, &kept)) {
        block += kept;
        return;
    }
    // A string list is written item by item, so a list of one string looks like a plain string in
    // the file and is read back as one.
    const bool list = value.userType() == QMetaType::QStringList
                      || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        escapeString(valueToString(value), block);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        // An empty list and a list of one empty string must read back apart.
        block += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0)
            block += ", ";
        // Each item is escaped and quoted on its own, so a comma inside an item does not split it.
        // The blank written after the separating comma is skipped on reading.
        escapeString(valueToString(items.at(i)), block);
    }
}

bool readDevice(QIODevice &device, QSettings::SettingsMap &map)
{
    // Always true: a false answer makes QSettings drop the whole file, and the next write
    // would replace it with nothing but the new keys.
    IniSettingsFormat::read(device.readAll(), map);
    return true;
}

bool writeDevice(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray text = IniSettingsFormat::write(map);
    // A short write counts as a failure, so QSettings does not take a partly written file for a
    // good one.
    return device.write(text) == text.size();
}

} // namespace

// A byte array list is a type that toVariant and listToVariant never produce, so the type itself
// marks the value as raw file text.
QVariant IniSettingsFormat::keptText(const QByteArray &text)
{
    return QVariant::fromValue(QByteArrayList{text});
}

// text may be null when only the test is wanted, and is left untouched when the answer is false.
bool IniSettingsFormat::isKeptText(const QVariant &value, QByteArray *text)
{
    if (value.userType() != QMetaType::QByteArrayList)
        return false;
    const QByteArrayList list = value.value<QByteArrayList>();
    if (list.size() != 1)
        return false;
    if (text)
        *text = list.first();
    return true;
}

QSettings::Format IniSettingsFormat::format()
{
    // Each registration takes one of a limited number of custom formats, so it is done once and
    // the result reused. Keys are case-sensitive.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("ini"), readDevice, writeDevice, Qt::CaseSensitive);
    return registered;
}

// First gathers the bytes of each section, then reads the sections one by one. A false result
// means some line was damaged; map still receives everything that could be read.
bool IniSettingsFormat::read(const QByteArray &data, QSettings::SettingsMap &map)
{
    bool ok = true;
    // A section may appear more than once: its parts are read as one, in file order.
    QMap<QString, QByteArray> sections;
    QString currentSection;
    int currentSectionStart = 0;
    int dataPos = 0;
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = -1;
    auto flush = [&](int end) {
        QByteArray &sectionData = sections[currentSection];
        // The line break keeps the last line of one part from running into the first line of the
        // next when a section comes back.
        if (!sectionData.isEmpty())
            sectionData.append('\n');
        sectionData += data.mid(currentSectionStart, end - currentSectionStart);
    };

    // After a UTF-8 mark the first line may open a section; the mark itself still belongs to
    // the text before it, as Qt reads it.
    const bool utf8Marked = data.startsWith("\xef\xbb\xbf");
    if (utf8Marked)
        dataPos = 3;
    // Only headers matter in this pass. Going line by line with readLine means a '[' inside a
    // quoted value that spans lines is not taken for a header.
    while (readLine(data, dataPos, lineStart, lineLen, equalsPos)) {
        if (data.at(lineStart) != '[')
            continue;
        flush(lineStart);
        QByteArray name;
        const int close = data.indexOf(']', lineStart);
        // The closing bracket is missing or lies on a later line. The rest of the line then serves
        // as the name, so "[abc" still opens section "abc", but the text is reported as damaged.
        if (close == -1 || close >= lineStart + lineLen) {
            ok = false;
            name = data.mid(lineStart + 1, lineLen - 1);
        } else {
            name = data.mid(lineStart + 1, close - lineStart - 1);
        }
        name = name.trimmed();
        // "[General]" stands for keys without a group, so its prefix is empty. A group that really
        // has this name is written "[%General]"; dropping the '%' gives keys such as "General/a".
        if (qstricmp(name.constData(), "general") == 0) {
            currentSection.clear();
        } else {
            if (qstricmp(name.constData(), "%general") == 0) {
                currentSection = QLatin1String(name.constData() + 1);
            } else {
                currentSection.clear();
                unescapeKey(name, 0, name.size(), currentSection);
            }
            currentSection += QLatin1Char('/');
        }
        currentSectionStart = dataPos;
    }
    // The last section has no header after it to trigger its flush.
    flush(data.size());

    QTextCodec *utf8 = utf8Marked ? QTextCodec::codecForName("UTF-8") : nullptr;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!readSection(it.key(), it.value(), map, utf8))
            ok = false;
    }
    return ok;
}

QByteArray IniSettingsFormat::write(const QSettings::SettingsMap &map)
{
    // Keys without a group go to [General]; the rest by their first name, in name order.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString &key = it.key();
        // Only the first '/' separates the section: "a/b/c" goes to section "a" as "b/c", and
        // escapeKey writes that inner '/' as a backslash.
        const int slash = key.indexOf(QLatin1Char('/'));
        if (slash == -1)
            sections[QString()].insert(key, it.value());
        else
            sections[key.left(slash)].insert(key.mid(slash + 1), it.value());
    }

    QByteArray text;
    bool first = true;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray header;
        escapeKey(section.key(), header);
        // The '%' keeps a real group called "general", in any letter case, apart from the section
        // for keys without a group. It cannot clash with another name, because escapeKey writes a
        // '%' in a name as "%25".
        if (header.isEmpty())
            header = "[General]";
        else if (qstricmp(header.constData(), "general") == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (!first)
            text += '\n';
        first = false;
        text += header;
        text += '\n';
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
            // Appends straight to text, as writeValue does, so the entry is built in place and
            // needs only the '=' and the line end around it.
            escapeKey(entry.key(), text);
            text += '=';
            writeValue(entry.value(), text);
            text += '\n';
        }
    }
    return text;
}

} // namespace OV
