/*
 * Turns commands into JSON text and back. parseCmd reads the envelope, lets parsePayload build the
 * struct for the type from "data", then fills in the envelope's own fields; serializeCmd runs the
 * other way through writePayload. Types that these two switches don't handle go to the courseware
 * family first and then to the tool family. The key names are repeated in the reading and the
 * writing switch, so they must change together.
 */
#include "orvane/common/protocol/cmdcodec.h"

#include "orvane/common/protocol/cmdcodecparts.h"
#include "orvane/common/protocol/jsonreader.h"

#include <QJsonArray>
#include <QJsonObject>

Q_LOGGING_CATEGORY(lcProtocol, "ov.protocol", QtWarningMsg)

namespace OV {
namespace CmdCodec {
namespace {

// ---- the classroom's own commands (chat, stage, cameras, praise); other families after ----

std::shared_ptr<BaseCmd> parsePayload(qint32 type, const QJsonObject &d)
{
    // The struct's own type field is not assigned here or in parseCmd, so it has to come from the
    // struct itself; writePayload later switches on it.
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
        // No entry is skipped, so c->data ends up with as many items as the array, in the same
        // order.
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
    case CmdUserAFKStateChanged: {
        auto c = std::make_shared<UserAFKStateChangedCmd>();
        c->state = readInt(d, L("state"));
        c->uid = readInt(d, L("uid"));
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
        // A family returns a wrapper around the pointer. A filled wrapper means it recognised the
        // type, and its content is returned even when that is an empty pointer; only an empty
        // wrapper lets the search go on.
        if (auto c = parseCoursewarePayload(type, d))
            return *c;
        if (auto c = parseToolPayload(type, d))
            return *c;
        qCWarning(lcProtocol) << "parseCmd: dropped, no command of type" << type;
        return {};
    }
}

void writePayload(const BaseCmd &cmd, ObjectWriter &d)
{
    // Each case checks the dynamic type with as<>() before it reads fields, so a command whose
    // type and struct disagree writes no payload rather than being read as the wrong struct.
    switch (cmd.type) {
    case CmdChat:
        if (const auto *c = as<ChatEvent>(cmd)) {
            // The calls are not in key order, "uid" comes before "msg" here; the ascending order
            // of the text rests on ObjectWriter.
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
                // The text starts as "[", one byte long, so the comma is left out before the first
                // entry only; no cameras at all give "[]".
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
            // The entries are finished JSON already, so they go in raw and not as a quoted string.
            d.putRaw("data", entries);
        }
        break;
    case CmdRotateStage:
        if (const auto *c = as<RotateStageData>(cmd)) {
            d.put("is_on", c->is_on);
            d.put("time", c->time);
        }
        break;
    default:
        // 11 and 46 carry nothing, 43 and 45 come only from the room service; the rest are
        // of the other families.
        if (!writeCoursewarePayload(cmd, d))
            writeToolPayload(cmd, d);
        break;
    }
}

} // namespace
} // namespace CmdCodec

QByteArray serializeCmd(const BaseCmd *command)
{
    if (!command)
        return QByteArray();
    CmdCodec::ObjectWriter data;
    CmdCodec::writePayload(*command, data);

    // The envelope's keys are fixed: "data", "to_uid", "type", "ver".
    QByteArray out;
    // Only a starting capacity; a longer command makes the array grow.
    out.reserve(128);
    out += "{\"data\":";
    data.writeTo(out);
    out += ",\"to_uid\":";
    CmdCodec::appendNumber(out, command->to_uid);
    out += ",\"type\":";
    CmdCodec::appendNumber(out, command->type);
    out += ",\"ver\":";
    CmdCodec::appendNumber(out, command->ver);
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
    const auto typeIt = envelope.constFind(QLatin1String("type"));
    // Unlike the other keys, "type" has no default: without it there is no way to choose a struct.
    if (typeIt == envelope.constEnd()) {
        qCWarning(lcProtocol) << "parseCmd: dropped, no type";
        return {};
    }
    // Keeps the low 32 bits, so 4294967301 (2^32 + 5) reads as type 5 and -1 stays -1. The
    // unsigned steps make the narrowing well defined for any 64-bit value.
    const qint32 type = qint32(quint32(quint64(CmdCodec::toInteger(typeIt.value()))));
    const QJsonObject data = CmdCodec::objectOf(envelope.value(QLatin1String("data")));
    std::shared_ptr<BaseCmd> cmd = CmdCodec::parsePayload(type, data);
    if (!cmd)
        return {};
    // Filled in here for every family, so the payload parsers see only "data" and need not know
    // the envelope.
    cmd->to_uid = CmdCodec::readInt(envelope, QLatin1String("to_uid"));
    cmd->ver = CmdCodec::readInt(envelope, QLatin1String("ver"));
    return cmd;
}

} // namespace OV
