#pragma once

#include "orvane/common/jsoninteger.h"
#include "orvane/common/protocol/commands.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

// What the command codec's files (cmdcodec*.cpp) share: the field readers, the writer of
// compact JSON, and each command family's payload reader and writer.

Q_DECLARE_LOGGING_CATEGORY(lcProtocol)

namespace OV {
namespace CmdCodec {

using L = QLatin1String;

// ---- reading: every helper returns the default for an absent key or a wrong JSON type ----

// A JSON number as a 64-bit integer, fractions truncated toward zero; 0 for non-numbers and
// for numbers a double does not hold exactly.
inline qint64 toInteger(const QJsonValue &v)
{
    JsonIntegerRules rules;
    rules.fractionsTowardZero = true;
    return readJsonInteger<qint64>(v, rules).value_or(0);
}

// A 32-bit field keeps the low 32 bits of the number, as the peers' fixed-width fields do.
inline qint32 readInt(const QJsonObject &o, L key, qint32 def = 0)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return def;
    return qint32(quint32(quint64(toInteger(v))));
}

inline quint32 readUInt(const QJsonObject &o, L key) { return quint32(readInt(o, key)); }
inline qint16 readInt16(const QJsonObject &o, L key) { return qint16(quint16(readInt(o, key))); }
inline qint8 readInt8(const QJsonObject &o, L key) { return qint8(quint8(readInt(o, key))); }
inline quint8 readUInt8(const QJsonObject &o, L key) { return quint8(readInt(o, key)); }

inline bool readBool(const QJsonObject &o, L key, bool def = false)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : def;
}

inline QString readString(const QJsonObject &o, L key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

inline QJsonObject objectOf(const QJsonValue &v) { return v.isObject() ? v.toObject() : QJsonObject(); }
inline QJsonObject readObject(const QJsonObject &o, L key) { return objectOf(o.value(key)); }

inline QJsonArray readArray(const QJsonObject &o, L key)
{
    const QJsonValue v = o.value(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

inline QStringList readStringList(const QJsonObject &o, L key)
{
    QStringList out;
    const QJsonArray a = readArray(o, key);
    out.reserve(a.size());
    for (const QJsonValue &e : a)
        out.append(e.isString() ? e.toString() : QString());
    return out;
}

inline ShapePoint readPoint(const QJsonObject &o)
{
    ShapePoint p;
    p.p = readInt(o, L("p"));
    p.x = readInt(o, L("x"));
    p.y = readInt(o, L("y"));
    return p;
}

// ---- writing: compact JSON straight into bytes, keys of each object in ascending order ----

inline void appendNumber(QByteArray &out, qint64 v)
{
    char buf[24];
    char *p = buf + sizeof(buf);
    quint64 u = v < 0 ? 0 - quint64(v) : quint64(v);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--p = '-';
    out.append(p, int(buf + sizeof(buf) - p));
}

// Escapes as QJsonDocument::toJson does, so either writer gives the same bytes.
inline void appendString(QByteArray &out, const QString &s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QChar *p = s.constData();
    const QChar *end = p + s.size();
    while (p != end) {
        const ushort u = p->unicode();
        ++p;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\b': out += 'b'; break;
            case '\f': out += 'f'; break;
            case '\n': out += 'n'; break;
            case '\r': out += 'r'; break;
            case '\t': out += 't'; break;
            default:
                out += "u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            }
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p != end && p->isLowSurrogate()) {
            const uint cp = QChar::surrogateToUcs4(u, p->unicode());
            ++p;
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate has no UTF-8 form.
            out += "\\u";
            out += hex[u >> 12];
            out += hex[(u >> 8) & 0xF];
            out += hex[(u >> 4) & 0xF];
            out += hex[u & 0xF];
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

// Collects the members of one object in any order and writes them sorted by key, so each
// writer can follow the field order of its struct.
class ObjectWriter
{
public:
    void put(const char *key, int v) { put(key, qint64(v)); }
    void put(const char *key, qint64 v)
    {
        const int begin = m_values.size();
        appendNumber(m_values, v);
        m_fields.append({key, begin, m_values.size()});
    }
    void put(const char *key, bool v)
    {
        const int begin = m_values.size();
        m_values += v ? "true" : "false";
        m_fields.append({key, begin, m_values.size()});
    }
    void put(const char *key, const QString &v)
    {
        const int begin = m_values.size();
        appendString(m_values, v);
        m_fields.append({key, begin, m_values.size()});
    }
    // Would silently turn into a bool.
    void put(const char *key, const char *v) = delete;
    // An already written JSON value.
    void putRaw(const char *key, const QByteArray &json)
    {
        const int begin = m_values.size();
        m_values += json;
        m_fields.append({key, begin, m_values.size()});
    }

    void writeTo(QByteArray &out)
    {
        std::sort(m_fields.begin(), m_fields.end(),
                  [](const Field &a, const Field &b) { return std::strcmp(a.key, b.key) < 0; });
        out += '{';
        bool first = true;
        for (const Field &f : m_fields) {
            if (!first)
                out += ',';
            first = false;
            out += '"';
            out += f.key;
            out += "\":";
            out.append(m_values.constData() + f.begin, f.end - f.begin);
        }
        out += '}';
    }

    QByteArray toJson()
    {
        QByteArray out;
        out.reserve(m_values.size() + m_fields.size() * 16 + 2);
        writeTo(out);
        return out;
    }

private:
    struct Field
    {
        const char *key;
        int begin;
        int end;
    };
    QVarLengthArray<Field, 20> m_fields;
    QByteArray m_values;
};

inline QByteArray stringArray(const QStringList &list)
{
    QByteArray out("[");
    for (int i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        appendString(out, list.at(i));
    }
    out += ']';
    return out;
}

inline QByteArray writePoint(const ShapePoint &p)
{
    ObjectWriter o;
    o.put("p", p.p);
    o.put("x", p.x);
    o.put("y", p.y);
    return o.toJson();
}

template <class T>
const T *as(const BaseCmd &c)
{
    return dynamic_cast<const T *>(&c);
}

// ---- the command families ----

// Board object events (type 5, sub-kind 1): the event a "detail" object describes, or null
// for an object kind without a struct; and its writer.
std::shared_ptr<BoardSyncEvent> parseBoardEvent(const QJsonObject &d);
void writeBoardEvent(const BoardSyncEvent &e, ObjectWriter &d);

// Each family's payload reader gives nothing for a type not of its family, and otherwise the
// command (null when the payload names no struct); its writer returns false for a type not of
// its family.

// Courseware: meta, state (with the board's events), total state and slide triggers.
std::optional<std::shared_ptr<BaseCmd>> parseCoursewarePayload(qint32 type, const QJsonObject &d);
bool writeCoursewarePayload(const BaseCmd &cmd, ObjectWriter &d);

// Class tools: answer card, score, dice, race, timer, answer sheet and team competition.
std::optional<std::shared_ptr<BaseCmd>> parseToolPayload(qint32 type, const QJsonObject &d);
bool writeToolPayload(const BaseCmd &cmd, ObjectWriter &d);

} // namespace CmdCodec
} // namespace OV
