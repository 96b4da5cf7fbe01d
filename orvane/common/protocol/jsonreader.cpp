/*
 * Parses JSON by recursive descent straight from the caller's bytes, which must stay alive
 * meanwhile, with one cursor bounded by an end pointer, not a terminating NUL. readValue looks at
 * one byte to choose a parser, and the object and array parsers call it back for their members. A
 * false return travels up through each caller and ends the parse; the cursor may then be anywhere,
 * so a failed Reader is not used again. Values are built in locals and reach the caller's output
 * only on success.
 */
#include "orvane/common/protocol/jsonreader.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <cmath>

namespace OV {
namespace {

class Reader
{
public:
    Reader(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    bool readDocument(QJsonObject *out)
    {
        skipSpace();
        // readValue would accept any JSON value, and toObject turns a non-object into an empty
        // object, so text such as [1] has to be refused here.
        if (m_p == m_end || *m_p != '{')
            return false;
        QJsonValue top;
        if (!readValue(&top, 0))
            return false;
        skipSpace();
        if (m_p != m_end)
            return false;
        *out = top.toObject();
        return true;
    }

    // One string at the reader's position; `*next` is past its closing quote.
    bool readStringAt(QString *out, const char **next)
    {
        // The quote test must come first, since readString steps over its first byte without
        // looking at it.
        if (m_p == m_end || *m_p != '"' || !readString(out))
            return false;
        *next = m_p;
        return true;
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool consumeWord(const char *word)
    {
        // A local pointer does the matching, so a mismatch leaves m_p in place. In truex the x
        // stays unread, and the enclosing container refuses it.
        const char *p = m_p;
        for (; *word; ++word, ++p) {
            if (p == m_end || *p != *word)
                return false;
        }
        m_p = p;
        return true;
    }

    // depth counts the containers already open around this value, 0 for the outermost. readObject
    // and readArray get depth + 1 and pass it back here for their members, so the 64th nested
    // container is accepted and the 65th refused, which bounds the recursion.
    bool readValue(QJsonValue *out, int depth)
    {
        skipSpace();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return readObject(out, depth + 1);
        case '[':
            return readArray(out, depth + 1);
        case '"': {
            QString s;
            if (!readString(&s))
                return false;
            *out = QJsonValue(s);
            return true;
        }
        case 't':
            *out = QJsonValue(true);
            return consumeWord("true");
        case 'f':
            *out = QJsonValue(false);
            return consumeWord("false");
        case 'n':
            *out = QJsonValue(QJsonValue::Null);
            return consumeWord("null");
        default:
            return readNumber(out);
        }
    }

    bool readObject(QJsonValue *out, int depth)
    {
        if (depth > kMaxJsonDepth)
            return false;
        ++m_p; // '{'
        QJsonObject object;
        skipSpace();
        // The empty object needs its own exit: the loop below demands a key on each round, which
        // is also how {"a":1,} is refused.
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            *out = object;
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                return false;
            // Keys are almost always plain ASCII: insert them without building a QString.
            const char *keyBegin = m_p + 1;
            const char *keyEnd = keyBegin;
            while (keyEnd != m_end && *keyEnd != '"' && *keyEnd != '\\' && uchar(*keyEnd) >= 0x20
                   && uchar(*keyEnd) < 0x80)
                ++keyEnd;
            QString key;
            // An escape, a control byte, a non-ASCII byte or the end of input stops the scan
            // early. m_p still points at the opening quote then, so readString can check and
            // decode the whole key from its start.
            const bool plainKey = keyEnd != m_end && *keyEnd == '"';
            if (plainKey) {
                m_p = keyEnd + 1;
            } else if (!readString(&key)) {
                return false;
            }
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            QJsonValue value;
            if (!readValue(&value, depth))
                return false;
            if (plainKey)
                object.insert(QLatin1String(keyBegin, int(keyEnd - keyBegin)), value);
            else
                object.insert(key, value);
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != '}')
                return false;
            ++m_p;
            *out = object;
            return true;
        }
    }

    bool readArray(QJsonValue *out, int depth)
    {
        if (depth > kMaxJsonDepth)
            return false;
        ++m_p; // '['
        QJsonArray array;
        skipSpace();
        // Handled before the loop because a ] met there reaches readNumber and fails; so [] is
        // accepted and [1,] refused.
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            *out = array;
            return true;
        }
        for (;;) {
            QJsonValue value;
            if (!readValue(&value, depth))
                return false;
            array.append(value);
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != ']')
                return false;
            ++m_p;
            *out = array;
            return true;
        }
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(uint *out)
    {
        if (m_end - m_p < 4)
            return false;
        uint v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(m_p[i]);
            if (d < 0)
                return false;
            // Four bits per digit, first digit highest: 20AC builds up as 0x2, 0x20, 0x20A,
            // 0x20AC.
            v = (v << 4) | uint(d);
        }
        m_p += 4;
        *out = v;
        return true;
    }

    // One UTF-8 sequence starting at m_p (a byte >= 0x80), strictly checked.
    bool readUtf8(uint *out)
    {
        const uchar b0 = uchar(*m_p);
        int extra;
        uint cp;
        uint min;
        // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and
        // 0xF5 upward would pass U+10FFFF, so none of them can lead a sequence.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        if (m_end - m_p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            const uchar b = uchar(m_p[i]);
            if ((b & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
        }
        // min catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0, below
        // 0x800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        m_p += extra + 1;
        *out = cp;
        return true;
    }

    // QString holds UTF-16, so a code point from 0x10000 up takes two units: 0x1F600 becomes D83D
    // DE00.
    static void appendCodePoint(QString *s, uint cp)
    {
        if (cp >= 0x10000) {
            s->append(QChar(QChar::highSurrogate(cp)));
            s->append(QChar(QChar::lowSurrogate(cp)));
        } else {
            s->append(QChar(ushort(cp)));
        }
    }

    bool readString(QString *out)
    {
        ++m_p; // opening quote
        // Plain ASCII runs are the common case: take them in one piece.
        const char *run = m_p;
        QString s;
        for (;;) {
            if (m_p == m_end)
                return false;
            const uchar c = uchar(*m_p);
            // run marks the first byte not yet copied. A special byte flushes what lies before it,
            // and run must be moved past that byte once it is handled, or the same text would be
            // appended twice.
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                if (m_p != run)
                    s.append(QLatin1String(run, int(m_p - run)));
            } else {
                ++m_p;
                continue;
            }
            if (c == '"') {
                ++m_p;
                *out = s;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                uint cp;
                if (!readUtf8(&cp))
                    return false;
                appendCodePoint(&s, cp);
                run = m_p;
                continue;
            }
            // Escape.
            ++m_p;
            if (m_p == m_end)
                return false;
            const char e = *m_p++;
            switch (e) {
            case '"': s.append(QLatin1Char('"')); break;
            case '\\': s.append(QLatin1Char('\\')); break;
            case '/': s.append(QLatin1Char('/')); break;
            case 'b': s.append(QLatin1Char('\b')); break;
            case 'f': s.append(QLatin1Char('\f')); break;
            case 'n': s.append(QLatin1Char('\n')); break;
            case 'r': s.append(QLatin1Char('\r')); break;
            case 't': s.append(QLatin1Char('\t')); break;
            case 'u': {
                uint u;
                if (!readHex4(&u))
                    return false;
                if (u >= 0xDC00 && u <= 0xDFFF)
                    return false;
                if (u >= 0xD800 && u <= 0xDBFF) {
                    uint low;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!readHex4(&low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    u = QChar::surrogateToUcs4(ushort(u), ushort(low));
                }
                appendCodePoint(&s, u);
                break;
            }
            default:
                return false;
            }
            run = m_p;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool readNumber(QJsonValue *out)
    {
        const char *start = m_p;
        bool integral = true;
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        // A leading zero ends the integer part. In 01 the 1 is left unread, and the enclosing
        // container refuses it as neither comma nor closer.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p != m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        // length counts a minus sign, so the limit below is 19 for negative numbers. Longer
        // integers go through double, which may round them; 1.0 takes that route too, because its
        // point clears integral.
        const int length = int(m_p - start);
        // Up to 18 digits always fit a 64-bit integer exactly.
        if (integral && length <= 18 + (*start == '-' ? 1 : 0)) {
            qint64 v = 0;
            const char *p = start;
            const bool negative = *p == '-';
            if (negative)
                ++p;
            for (; p != m_p; ++p)
                v = v * 10 + (*p - '0');
            *out = QJsonValue(negative ? -v : v);
            return true;
        }
        bool ok = false;
        // fromRawData wraps the bytes without copying, which is enough because the temporary array
        // is gone before the buffer is. A value beyond double's range, such as 1e400, is refused
        // rather than stored as infinity.
        const double d = QByteArray::fromRawData(start, length).toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return false;
        *out = QJsonValue(d);
        return true;
    }

    const char *m_p;
    const char *m_end;
};

} // namespace

bool readJsonObject(const QByteArray &text, QJsonObject *out)
{
    // The size sets the end, so a NUL inside the text does not cut it short but makes the parse
    // fail.
    Reader reader(text.constData(), text.constData() + text.size());
    return reader.readDocument(out);
}

bool readJsonString(const char **at, const char *end, QString *out)
{
    // The reader works on a copy of *at, and readStringAt writes the new position back only on
    // success.
    Reader reader(*at, end);
    return reader.readStringAt(out, at);
}

} // namespace OV
