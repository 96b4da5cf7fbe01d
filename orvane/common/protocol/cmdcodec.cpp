#include "orvane/common/protocol/cmdcodec.h"

#include "orvane/common/jsoninteger.h"
#include "orvane/common/protocol/jsonreader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcProtocol, "ov.protocol", QtWarningMsg)

namespace OV {
namespace {

using L = QLatin1String;

// ---- reading: every helper returns the default for an absent key or a wrong JSON type ----

// A JSON number as a 64-bit integer, fractions truncated toward zero; 0 for non-numbers and
// for numbers a double does not hold exactly.
qint64 toInteger(const QJsonValue &v)
{
    JsonIntegerRules rules;
    rules.fractionsTowardZero = true;
    return readJsonInteger<qint64>(v, rules).value_or(0);
}

// A 32-bit field keeps the low 32 bits of the number, as the peers' fixed-width fields do.
qint32 readInt(const QJsonObject &o, L key, qint32 def = 0)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return def;
    return qint32(quint32(quint64(toInteger(v))));
}

quint32 readUInt(const QJsonObject &o, L key) { return quint32(readInt(o, key)); }
qint16 readInt16(const QJsonObject &o, L key) { return qint16(quint16(readInt(o, key))); }
qint8 readInt8(const QJsonObject &o, L key) { return qint8(quint8(readInt(o, key))); }
quint8 readUInt8(const QJsonObject &o, L key) { return quint8(readInt(o, key)); }

bool readBool(const QJsonObject &o, L key, bool def = false)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : def;
}

QString readString(const QJsonObject &o, L key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

QJsonObject objectOf(const QJsonValue &v) { return v.isObject() ? v.toObject() : QJsonObject(); }
QJsonObject readObject(const QJsonObject &o, L key) { return objectOf(o.value(key)); }

QJsonArray readArray(const QJsonObject &o, L key)
{
    const QJsonValue v = o.value(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

QStringList readStringList(const QJsonObject &o, L key)
{
    QStringList out;
    const QJsonArray a = readArray(o, key);
    out.reserve(a.size());
    for (const QJsonValue &e : a)
        out.append(e.isString() ? e.toString() : QString());
    return out;
}

ShapePoint readPoint(const QJsonObject &o)
{
    ShapePoint p;
    p.p = readInt(o, L("p"));
    p.x = readInt(o, L("x"));
    p.y = readInt(o, L("y"));
    return p;
}

// ---- writing: compact JSON straight into bytes, keys of each object in ascending order ----

void appendNumber(QByteArray &out, qint64 v)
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
void appendString(QByteArray &out, const QString &s)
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

QByteArray stringArray(const QStringList &list)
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

QByteArray writePoint(const ShapePoint &p)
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

// ---- board object events (type 5, sub-kind 1) ----

void readMultimedia(const QJsonObject &d, BoardMultimediaSyncEvent &e)
{
    e.key = readInt(d, L("key"));
    e.pos = readInt(d, L("pos"));
    e.time = readInt(d, L("time"));
    e.loop = readBool(d, L("loop"));
    e.play = readBool(d, L("play"));
    e.name = readString(d, L("name"));
    e.url = readString(d, L("url"));
}

std::shared_ptr<BoardSyncEvent> parseBoardEvent(const QJsonObject &d)
{
    const qint32 objectType = readInt(d, L("object_type"));
    std::shared_ptr<BoardSyncEvent> event;
    switch (objectType) {
    case BoardObjectTag: {
        auto e = std::make_shared<BoardTagSyncEvent>();
        e->base = readInt(d, L("base"));
        e->limit = readInt(d, L("limit"));
        event = e;
        break;
    }
    case BoardObjectText: {
        auto e = std::make_shared<BoardTextSyncEvent>();
        e->pos_x = readInt(d, L("pos_x"));
        e->pos_y = readInt(d, L("pos_y"));
        e->width = readInt16(d, L("width"));
        e->height = readInt16(d, L("height"));
        e->color = readInt8(d, L("color"));
        e->value = readString(d, L("value"));
        e->font_size = readInt8(d, L("font_size"));
        event = e;
        break;
    }
    case BoardObjectPicture: {
        auto e = std::make_shared<BoardPictureSyncEvent>();
        e->pos_x = readInt(d, L("pos_x"));
        e->pos_y = readInt(d, L("pos_y"));
        e->width = readInt16(d, L("width"));
        e->height = readInt16(d, L("height"));
        e->path = readString(d, L("path"));
        e->angle = readInt(d, L("angle"));
        event = e;
        break;
    }
    case BoardObjectTwoPointShape:
    case BoardObjectMultiPointShape: {
        auto e = std::make_shared<BoardShapeSyncEvent>();
        e->object_type = qint8(objectType);
        e->type = readInt(d, L("type"));
        e->style = readInt(d, L("style"));
        e->width = readInt(d, L("width"));
        e->color = readInt(d, L("color"));
        if (objectType == BoardObjectTwoPointShape) {
            e->points.append(readPoint(readObject(d, L("point1"))));
            e->points.append(readPoint(readObject(d, L("point2"))));
        } else {
            const QJsonArray points = readArray(d, L("points"));
            e->points.reserve(points.size());
            for (const QJsonValue &p : points)
                e->points.append(readPoint(objectOf(p)));
        }
        event = e;
        break;
    }
    case BoardObjectAudio: {
        auto e = std::make_shared<BoardAudioSyncEvent>();
        e->pos_x = readInt(d, L("pos_x"));
        e->pos_y = readInt(d, L("pos_y"));
        readMultimedia(d, *e);
        event = e;
        break;
    }
    case BoardObjectVideo: {
        auto e = std::make_shared<BoardVideoSyncEvent>();
        e->pos_x = readInt(d, L("pos_x"));
        e->pos_y = readInt(d, L("pos_y"));
        readMultimedia(d, *e);
        e->icon = readString(d, L("icon"));
        event = e;
        break;
    }
    case BoardObjectPlayer: {
        auto e = std::make_shared<BoardPlayerSyncEvent>();
        e->pos_x = readInt(d, L("pos_x"));
        e->pos_y = readInt(d, L("pos_y"));
        e->width = readInt16(d, L("width"));
        e->height = readInt16(d, L("height"));
        readMultimedia(d, *e);
        e->mid = readInt(d, L("mid"));
        e->max = readBool(d, L("max"));
        event = e;
        break;
    }
    case BoardObjectSticker: {
        auto e = std::make_shared<BoardStickerSyncEvent>();
        e->type = readInt(d, L("type"));
        e->color = readInt8(d, L("color"));
        e->pos_x = readInt(d, L("pos_x"));
        e->pos_y = readInt(d, L("pos_y"));
        e->width = readInt16(d, L("width"));
        e->height = readInt16(d, L("height"));
        event = e;
        break;
    }
    default:
        qCWarning(lcProtocol) << "parseCmd: dropped, unknown board object type" << objectType;
        return {};
    }
    event->creator_id = readInt(d, L("creator_id"));
    event->object_id = readInt16(d, L("object_id"));
    event->z = readInt(d, L("z"));
    event->page = readInt16(d, L("page"));
    return event;
}

void writeMultimedia(const BoardMultimediaSyncEvent &e, ObjectWriter &d)
{
    d.put("key", e.key);
    d.put("pos", e.pos);
    d.put("time", e.time);
    d.put("loop", e.loop);
    d.put("play", e.play);
    d.put("name", e.name);
    d.put("url", e.url);
}

void writeBoardEvent(const BoardSyncEvent &e, ObjectWriter &d)
{
    d.put("object_type", int(e.object_type));
    d.put("z", e.z);
    d.put("page", int(e.page));
    d.put("object_id", int(e.object_id));
    d.put("creator_id", e.creator_id);

    switch (e.object_type) {
    case BoardObjectTag:
        if (const auto *t = as<BoardTagSyncEvent>(e)) {
            d.put("base", t->base);
            d.put("limit", t->limit);
        }
        break;
    case BoardObjectText:
        if (const auto *t = as<BoardTextSyncEvent>(e)) {
            d.put("pos_x", t->pos_x);
            d.put("pos_y", t->pos_y);
            d.put("width", int(t->width));
            d.put("height", int(t->height));
            d.put("color", int(t->color));
            d.put("value", t->value);
            d.put("font_size", int(t->font_size));
        }
        break;
    case BoardObjectPicture:
        if (const auto *p = as<BoardPictureSyncEvent>(e)) {
            d.put("pos_x", p->pos_x);
            d.put("pos_y", p->pos_y);
            d.put("width", int(p->width));
            d.put("height", int(p->height));
            d.put("path", p->path);
            d.put("angle", p->angle);
        }
        break;
    case BoardObjectTwoPointShape:
    case BoardObjectMultiPointShape:
        if (const auto *s = as<BoardShapeSyncEvent>(e)) {
            d.put("type", s->type);
            d.put("width", s->width);
            d.put("color", s->color);
            d.put("style", s->style);
            if (e.object_type == BoardObjectTwoPointShape) {
                // A two-point shape is exactly two points; any other count is left out, not guessed.
                if (s->points.size() == 2) {
                    d.putRaw("point1", writePoint(s->points.at(0)));
                    d.putRaw("point2", writePoint(s->points.at(1)));
                }
            } else {
                QByteArray points("[");
                for (const ShapePoint &p : s->points) {
                    if (points.size() > 1)
                        points += ',';
                    points += writePoint(p);
                }
                points += ']';
                d.putRaw("points", points);
            }
        }
        break;
    case BoardObjectAudio:
        if (const auto *m = as<BoardMultimediaSyncEvent>(e)) {
            d.put("pos_x", m->pos_x);
            d.put("pos_y", m->pos_y);
            writeMultimedia(*m, d);
        }
        break;
    case BoardObjectVideo:
        if (const auto *v = as<BoardVideoSyncEvent>(e)) {
            d.put("pos_x", v->pos_x);
            d.put("pos_y", v->pos_y);
            writeMultimedia(*v, d);
            d.put("icon", v->icon);
        }
        break;
    case BoardObjectPlayer:
        if (const auto *p = as<BoardPlayerSyncEvent>(e)) {
            d.put("pos_x", p->pos_x);
            d.put("pos_y", p->pos_y);
            d.put("width", int(p->width));
            d.put("height", int(p->height));
            writeMultimedia(*p, d);
            d.put("mid", p->mid);
            d.put("max", p->max);
        }
        break;
    case BoardObjectSticker:
        if (const auto *s = as<BoardStickerSyncEvent>(e)) {
            d.put("type", s->type);
            d.put("color", int(s->color));
            d.put("pos_x", s->pos_x);
            d.put("pos_y", s->pos_y);
            d.put("width", int(s->width));
            d.put("height", int(s->height));
        }
        break;
    default:
        break;
    }
}

// ---- courseware state (type 5) ----

std::shared_ptr<CWStateSyncCmd> parseCWState(const QJsonObject &data)
{
    const qint32 kind = readInt(data, L("cw_cmd_type"));
    const QJsonObject d = readObject(data, L("detail"));
    std::shared_ptr<CWStateSyncCmd> cmd;
    switch (kind) {
    case CWCmdBoard:
        cmd = parseBoardEvent(d);
        break;
    case CWCmdMainView: {
        auto c = std::make_shared<MainViewSyncCommand>();
        c->pos = readInt(d, L("pos"));
        cmd = c;
        break;
    }
    case CWCmdPPT: {
        auto c = std::make_shared<PPTSyncCommand>();
        c->step = readInt(d, L("step"));
        c->slide = readInt(d, L("slide"));
        c->flag = readInt(d, L("flag"));
        cmd = c;
        break;
    }
    case CWCmdPDF: {
        auto c = std::make_shared<PDFSyncCommand>();
        c->page = readInt(d, L("page"));
        c->offset = readInt(d, L("offset"));
        cmd = c;
        break;
    }
    case CWCmdMedia: {
        auto c = std::make_shared<MediaSyncCommand>();
        c->pos = readInt(d, L("pos"));
        c->flag = readInt(d, L("flag"));
        c->necessary = readBool(d, L("necessary"), true);
        cmd = c;
        break;
    }
    case CWCmdH5: {
        auto c = std::make_shared<H5CWSyncCommand>();
        c->total_page = readInt(d, L("total_page"));
        c->curr_page = readInt(d, L("curr_page"));
        c->flag = readInt(d, L("flag"));
        cmd = c;
        break;
    }
    default:
        qCWarning(lcProtocol) << "parseCmd: dropped, unknown courseware state kind" << kind;
        return {};
    }
    if (!cmd)
        return {};
    cmd->cw_id = readInt(data, L("cw_id"));
    cmd->cw_zorder = readInt(data, L("cw_zorder"));
    return cmd;
}

void writeCWState(const CWStateSyncCmd &c, ObjectWriter &data)
{
    data.put("cw_id", c.cw_id);
    data.put("cw_cmd_type", c.cw_cmd_type);
    data.put("cw_zorder", c.cw_zorder);

    ObjectWriter d;
    switch (c.cw_cmd_type) {
    case CWCmdBoard:
        if (const auto *e = as<BoardSyncEvent>(c))
            writeBoardEvent(*e, d);
        break;
    case CWCmdMainView:
        if (const auto *m = as<MainViewSyncCommand>(c))
            d.put("pos", m->pos);
        break;
    case CWCmdPPT:
        if (const auto *p = as<PPTSyncCommand>(c)) {
            d.put("step", p->step);
            d.put("slide", p->slide);
            d.put("flag", p->flag);
        }
        break;
    case CWCmdPDF:
        if (const auto *p = as<PDFSyncCommand>(c)) {
            d.put("page", p->page);
            d.put("offset", p->offset);
        }
        break;
    case CWCmdMedia:
        if (const auto *m = as<MediaSyncCommand>(c)) {
            d.put("pos", m->pos);
            d.put("flag", m->flag);
            d.put("necessary", m->necessary);
        }
        break;
    case CWCmdH5:
        if (const auto *h = as<H5CWSyncCommand>(c)) {
            d.put("total_page", h->total_page);
            d.put("curr_page", h->curr_page);
            d.put("flag", h->flag);
        }
        break;
    default:
        break;
    }
    data.putRaw("detail", d.toJson());
}

// ---- every other type ----

std::shared_ptr<BaseCmd> parsePayload(qint32 type, const QJsonObject &d)
{
    switch (type) {
    case CmdChat: {
        auto c = std::make_shared<ChatEvent>();
        c->uid = readInt(d, L("uid"));
        c->setMsgUtf8(readString(d, L("msg")).toUtf8());
        return c;
    }
    case CmdHandup: {
        auto c = std::make_shared<HandupCmd>();
        c->uid = readInt(d, L("uid"));
        return c;
    }
    case CmdWindowStateSync: {
        auto c = std::make_shared<WindowStateSyncCmd>();
        c->state = readInt(d, L("state"));
        return c;
    }
    case CmdCWMetaSync: {
        auto c = std::make_shared<CWMetaSyncCmd>();
        c->cw_id = readInt(d, L("cw_id"));
        c->cw_zorder = readInt(d, L("cw_zorder"));
        c->cw_type = readInt(d, L("cw_type"));
        c->uid = readInt(d, L("uid"));
        c->cw_flags = readInt(d, L("cw_flags"));
        c->cw_name = readString(d, L("cw_name"));
        c->cw_netpath = readString(d, L("cw_netpath"));
        c->cw_ori_url = readString(d, L("cw_ori_url"));
        c->cw_conv_url = readString(d, L("cw_conv_url"));
        c->cw_package_url = readString(d, L("cw_package_url"));
        const QJsonArray marks = readArray(d, L("bookmark"));
        c->bookmark.reserve(marks.size());
        for (const QJsonValue &m : marks) {
            const QJsonObject o = objectOf(m);
            CWBookmark b;
            b.pos = readInt(o, L("pos"));
            b.desc = readString(o, L("desc"));
            c->bookmark.append(b);
        }
        return c;
    }
    case CmdCWStateSync:
        return parseCWState(d);
    case CmdCWTotalStateSync: {
        auto c = std::make_shared<CWTotalStateSyncCmd>();
        c->max_id = readInt(d, L("max_id"));
        return c;
    }
    case CmdPraise: {
        auto c = std::make_shared<PraiseCmd>();
        c->uid = readInt(d, L("uid"));
        return c;
    }
    case CmdReportEcho: {
        auto c = std::make_shared<ReportEchoCmd>();
        c->uid = readInt(d, L("uid"));
        return c;
    }
    case CmdUserCameraState: {
        auto c = std::make_shared<UserCameraStateCmd>();
        const QJsonArray entries = readArray(d, L("data"));
        c->data.reserve(entries.size());
        for (const QJsonValue &v : entries) {
            const QJsonObject o = objectOf(v);
            UserCameraState s;
            s.uid = readInt(o, L("uid"));
            s.x = readInt(o, L("x"));
            s.y = readInt(o, L("y"));
            s.index = readInt(o, L("index"));
            s.state = readInt(o, L("state"));
            s.width = readInt(o, L("width"));
            s.height = readInt(o, L("height"));
            c->data.append(s);
        }
        return c;
    }
    case CmdRotateStage: {
        auto c = std::make_shared<RotateStageData>();
        c->is_on = readBool(d, L("is_on"));
        c->time = readInt(d, L("time"));
        return c;
    }
    case CmdPraiseRanking:
        return std::make_shared<PraiseRankingData>();
    case CmdAnswerCardSync: {
        auto c = std::make_shared<AnswerCardSyncCmd>();
        c->options = readStringList(d, L("options"));
        c->results = readStringList(d, L("results"));
        for (const QJsonValue &e : readArray(d, L("multiple")))
            c->multiple.append(e.isBool() && e.toBool());
        c->type = readInt(d, L("type"));
        return c;
    }
    case CmdScoreSync: {
        auto c = std::make_shared<ScoreSyncCmd>();
        c->uid = readUInt(d, L("uid"));
        c->user_name = readString(d, L("user_name"));
        c->item_url = readString(d, L("item_url"));
        return c;
    }
    case CmdGadgetDestroy: {
        auto c = std::make_shared<GadgetDestroyCmd>();
        c->type = readInt(d, L("type"));
        return c;
    }
    case CmdDiceGadgetPlay: {
        auto c = std::make_shared<DiceGadgetPlayCmd>();
        c->number = readUInt8(d, L("number"));
        return c;
    }
    case CmdRaceGadgetStart: {
        auto c = std::make_shared<RaceGadgetStartCmd>();
        c->uid = readInt(d, L("uid"));
        c->student = readUInt8(d, L("student"));
        return c;
    }
    case CmdRaceGadgetFinish: {
        auto c = std::make_shared<RaceGadgetFinishCmd>();
        c->uid = readInt(d, L("uid"));
        return c;
    }
    case CmdTimerGadgetStart: {
        auto c = std::make_shared<TimerGadgetStartCmd>();
        c->time = readInt(d, L("time"));
        return c;
    }
    case CmdPPTTriggerSync: {
        auto c = std::make_shared<PPTTriggerSyncCommand>();
        c->cw_id = readInt(d, L("cw_id"));
        c->element_id = readString(d, L("element_id"));
        c->flag = readInt(d, L("flag"));
        c->value = readInt(d, L("value"));
        return c;
    }
    case CmdPPTH5TriggerSync: {
        auto c = std::make_shared<PPTH5TriggerSyncCommand>();
        c->cw_id = readInt(d, L("cw_id"));
        c->xpath = readString(d, L("xpath"));
        return c;
    }
    case CmdPPTH5QueueTriggerSync: {
        auto c = std::make_shared<PPTH5QueueTriggerSyncCommand>();
        c->cw_id = readInt(d, L("cw_id"));
        c->xpaths = readStringList(d, L("xpaths")).toVector();
        return c;
    }
    case CmdAnswerSheetUser: {
        auto c = std::make_shared<AnswerSheetUserCmd>();
        c->id = readInt(d, L("id"));
        c->page = readInt(d, L("page"));
        return c;
    }
    case CmdAnswerSheetBoard: {
        auto c = std::make_shared<AnswerSheetBoardCmd>();
        c->boardId = readInt(d, L("boardId"));
        return c;
    }
    case CmdAnswerSheetAction: {
        auto c = std::make_shared<AnswerSheetActionCmd>();
        c->page = readInt(d, L("page"));
        c->action = readInt(d, L("action"));
        return c;
    }
    case CmdUserAFKStateChanged: {
        auto c = std::make_shared<UserAFKStateChangedCmd>();
        c->state = readInt(d, L("state"));
        c->uid = readInt(d, L("uid"));
        return c;
    }
    case CmdPKMetaSync: {
        auto c = std::make_shared<PKMetaSyncCmd>();
        c->available = readBool(d, L("available"), true);
        c->user_info_length = readInt(d, L("user_info_length"));
        const QJsonArray groups = readArray(d, L("groups"));
        c->groups.reserve(groups.size());
        for (const QJsonValue &v : groups) {
            const QJsonObject o = objectOf(v);
            PKGroupMeta g;
            g.id = readInt(o, L("id"), -1);
            g.praise_count = readInt(o, L("praise_count"));
            c->groups.append(g);
        }
        return c;
    }
    case CmdUserDeviceAuthorizationState: {
        auto c = std::make_shared<UserDeviceAuthorizationStateCmd>();
        c->state_bits = readUInt(d, L("state_bits"));
        return c;
    }
    case CmdPreOpenCamera:
        return std::make_shared<PreOpenCameraCmd>();
    default:
        qCWarning(lcProtocol) << "parseCmd: dropped, no command of type" << type;
        return {};
    }
}

void writePayload(const BaseCmd &cmd, ObjectWriter &d)
{
    switch (cmd.type) {
    case CmdChat:
        if (const auto *c = as<ChatEvent>(cmd)) {
            d.put("uid", c->uid);
            d.put("msg", c->msgText());
        }
        break;
    case CmdHandup:
        if (const auto *c = as<HandupCmd>(cmd))
            d.put("uid", c->uid);
        break;
    case CmdWindowStateSync:
        if (const auto *c = as<WindowStateSyncCmd>(cmd))
            d.put("state", c->state);
        break;
    case CmdCWMetaSync:
        if (const auto *c = as<CWMetaSyncCmd>(cmd)) {
            d.put("cw_id", c->cw_id);
            d.put("cw_zorder", c->cw_zorder);
            d.put("cw_type", c->cw_type);
            d.put("cw_flags", c->cw_flags);
            d.put("uid", c->uid);
            d.put("cw_name", c->cw_name);
            d.put("cw_netpath", c->cw_netpath);
            d.put("cw_ori_url", c->cw_ori_url);
            d.put("cw_conv_url", c->cw_conv_url);
            d.put("cw_package_url", c->cw_package_url);
            QByteArray marks("[");
            for (const CWBookmark &b : c->bookmark) {
                if (marks.size() > 1)
                    marks += ',';
                ObjectWriter o;
                o.put("pos", b.pos);
                o.put("desc", b.desc);
                o.writeTo(marks);
            }
            marks += ']';
            d.putRaw("bookmark", marks);
        }
        break;
    case CmdCWStateSync:
        if (const auto *c = as<CWStateSyncCmd>(cmd))
            writeCWState(*c, d);
        break;
    case CmdCWTotalStateSync:
        if (const auto *c = as<CWTotalStateSyncCmd>(cmd))
            d.put("max_id", c->max_id);
        break;
    case CmdPraise:
        if (const auto *c = as<PraiseCmd>(cmd))
            d.put("uid", c->uid);
        break;
    case CmdReportEcho:
        if (const auto *c = as<ReportEchoCmd>(cmd))
            d.put("uid", c->uid);
        break;
    case CmdUserCameraState:
        if (const auto *c = as<UserCameraStateCmd>(cmd)) {
            QByteArray entries("[");
            for (const UserCameraState &s : c->data) {
                if (entries.size() > 1)
                    entries += ',';
                ObjectWriter o;
                o.put("uid", s.uid);
                o.put("x", s.x);
                o.put("y", s.y);
                o.put("index", s.index);
                o.put("state", s.state);
                o.put("width", s.width);
                o.put("height", s.height);
                o.writeTo(entries);
            }
            entries += ']';
            d.putRaw("data", entries);
        }
        break;
    case CmdRotateStage:
        if (const auto *c = as<RotateStageData>(cmd)) {
            d.put("is_on", c->is_on);
            d.put("time", c->time);
        }
        break;
    case CmdAnswerCardSync:
        if (const auto *c = as<AnswerCardSyncCmd>(cmd)) {
            d.putRaw("options", stringArray(c->options));
            d.putRaw("results", stringArray(c->results));
            if (!c->multiple.isEmpty()) {
                QByteArray flags("[");
                for (int i = 0; i < c->multiple.size(); ++i)
                    flags += (i ? "," : "") + QByteArray(c->multiple.at(i) ? "true" : "false");
                d.putRaw("multiple", flags + ']');
            }
            d.put("type", c->type);
        }
        break;
    case CmdScoreSync:
        if (const auto *c = as<ScoreSyncCmd>(cmd)) {
            d.put("uid", qint64(c->uid));
            d.put("user_name", c->user_name);
            d.put("item_url", c->item_url);
        }
        break;
    case CmdGadgetDestroy:
        if (const auto *c = as<GadgetDestroyCmd>(cmd))
            d.put("type", c->type);
        break;
    case CmdDiceGadgetPlay:
        if (const auto *c = as<DiceGadgetPlayCmd>(cmd))
            d.put("number", int(c->number));
        break;
    case CmdRaceGadgetStart:
        if (const auto *c = as<RaceGadgetStartCmd>(cmd)) {
            d.put("uid", c->uid);
            d.put("student", int(c->student));
        }
        break;
    case CmdRaceGadgetFinish:
        if (const auto *c = as<RaceGadgetFinishCmd>(cmd))
            d.put("uid", c->uid);
        break;
    case CmdTimerGadgetStart:
        if (const auto *c = as<TimerGadgetStartCmd>(cmd))
            d.put("time", c->time);
        break;
    case CmdPPTTriggerSync:
        if (const auto *c = as<PPTTriggerSyncCommand>(cmd)) {
            d.put("cw_id", c->cw_id);
            d.put("element_id", c->element_id);
            d.put("flag", c->flag);
            d.put("value", c->value);
        }
        break;
    case CmdPPTH5TriggerSync:
        if (const auto *c = as<PPTH5TriggerSyncCommand>(cmd)) {
            d.put("xpath", c->xpath);
            d.put("cw_id", c->cw_id);
        }
        break;
    case CmdPPTH5QueueTriggerSync:
        if (const auto *c = as<PPTH5QueueTriggerSyncCommand>(cmd)) {
            d.put("cw_id", c->cw_id);
            d.putRaw("xpaths", stringArray(c->xpaths.toList()));
        }
        break;
    case CmdAnswerSheetUser:
        if (const auto *c = as<AnswerSheetUserCmd>(cmd)) {
            d.put("id", c->id);
            d.put("page", c->page);
        }
        break;
    case CmdAnswerSheetBoard:
        if (const auto *c = as<AnswerSheetBoardCmd>(cmd))
            d.put("boardId", c->boardId);
        break;
    case CmdAnswerSheetAction:
        if (const auto *c = as<AnswerSheetActionCmd>(cmd)) {
            d.put("page", c->page);
            d.put("action", c->action);
        }
        break;
    case CmdPKMetaSync:
        if (const auto *c = as<PKMetaSyncCmd>(cmd)) {
            d.put("available", c->available);
            d.put("user_info_length", c->user_info_length);
            QByteArray groups("[");
            for (const PKGroupMeta &g : c->groups) {
                if (groups.size() > 1)
                    groups += ',';
                ObjectWriter o;
                o.put("id", g.id);
                o.put("praise_count", g.praise_count);
                o.writeTo(groups);
            }
            groups += ']';
            d.putRaw("groups", groups);
        }
        break;
    default:
        // 11 and 46 carry nothing; 43 and 45 come only from the room service.
        break;
    }
}

} // namespace

QByteArray serializeCmd(const BaseCmd *command)
{
    if (!command)
        return QByteArray();
    ObjectWriter data;
    writePayload(*command, data);

    // The envelope's keys are fixed: "data", "to_uid", "type", "ver".
    QByteArray out;
    out.reserve(128);
    out += "{\"data\":";
    data.writeTo(out);
    out += ",\"to_uid\":";
    appendNumber(out, command->to_uid);
    out += ",\"type\":";
    appendNumber(out, command->type);
    out += ",\"ver\":";
    appendNumber(out, command->ver);
    out += '}';
    return out;
}

std::shared_ptr<BaseCmd> parseCmd(const QByteArray &text)
{
    QJsonObject envelope;
    if (!readJsonObject(text, &envelope)) {
        qCWarning(lcProtocol) << "parseCmd: dropped, not a well-formed JSON object of" << text.size() << "bytes";
        return {};
    }
    const auto typeIt = envelope.constFind(L("type"));
    if (typeIt == envelope.constEnd()) {
        qCWarning(lcProtocol) << "parseCmd: dropped, no type";
        return {};
    }
    const qint32 type = qint32(quint32(quint64(toInteger(typeIt.value()))));
    std::shared_ptr<BaseCmd> cmd = parsePayload(type, objectOf(envelope.value(L("data"))));
    if (!cmd)
        return {};
    cmd->to_uid = readInt(envelope, L("to_uid"));
    cmd->ver = readInt(envelope, L("ver"));
    return cmd;
}

} // namespace OV
