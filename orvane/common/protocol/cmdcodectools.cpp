/*
 * Converts the payloads of the classroom tool commands between JSON and command structs, with one
 * switch for each direction. The type number selects the struct, the shared readers fill it with
 * defaults for absent or mistyped values, and the writer checks the downcast before it copies
 * fields into an ObjectWriter. The two switches must cover the same types and use the same keys,
 * or a command that can be sent will not be read back. Nothing is stored between calls.
 */
#include "orvane/common/protocol/cmdcodecparts.h"

// Class tool commands: answer card, score, dice, race, timer, answer sheet, team competition.

namespace OV {
namespace CmdCodec {

std::optional<std::shared_ptr<BaseCmd>> parseToolPayload(qint32 type, const QJsonObject &d)
{
    switch (type) {
    case CmdAnswerCardSync: {
        auto c = std::make_shared<AnswerCardSyncCmd>();
        c->options = readStringList(d, L("options"));
        c->results = readStringList(d, L("results"));
        // An element that is not a boolean counts as false instead of being skipped, so the flags
        // stay aligned with their questions.
        for (const QJsonValue &e : readArray(d, L("multiple")))
            c->multiple.append(e.isBool() && e.toBool());
        // This sets the payload's own type, which hides the one in BaseCmd. A payload value of 3
        // leaves the command type at 12, as the constructor set it.
        c->type = readInt(d, L("type"));
        return c;
    }
    case CmdScoreSync: {
        auto c = std::make_shared<ScoreSyncCmd>();
        // Read unsigned, so the upper half of the 32-bit range survives: 4294967295 passes through
        // readInt as -1 and comes back as 4294967295.
        c->uid = readUInt(d, L("uid"));
        c->user_name = readString(d, L("user_name"));
        c->item_url = readString(d, L("item_url"));
        return c;
    }
    case CmdGadgetDestroy: {
        auto c = std::make_shared<GadgetDestroyCmd>();
        // Again the payload's field: for a closed dice gadget it is 5, while the command type
        // stays 20.
        c->type = readInt(d, L("type"));
        return c;
    }
    case CmdDiceGadgetPlay: {
        auto c = std::make_shared<DiceGadgetPlayCmd>();
        // Just the low 8 bits are kept, so 257 would arrive as 1.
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
    case CmdPKMetaSync: {
        auto c = std::make_shared<PKMetaSyncCmd>();
        // An absent key means available, the same as the struct's initial value.
        c->available = readBool(d, L("available"), true);
        c->user_info_length = readInt(d, L("user_info_length"));
        const QJsonArray groups = readArray(d, L("groups"));
        c->groups.reserve(groups.size());
        for (const QJsonValue &v : groups) {
            const QJsonObject o = objectOf(v);
            PKGroupMeta g;
            // The default of -1 keeps a group without an id distinct from a group whose id is 0.
            // An element that is not an object gives that same -1 with a praise count of 0.
            g.id = readInt(o, L("id"), -1);
            g.praise_count = readInt(o, L("praise_count"));
            c->groups.append(g);
        }
        return c;
    }
    default:
        return std::nullopt;
    }
}

// The result tells whether the type belongs to this family, not whether fields were written: a
// failed downcast leaves d untouched and still returns true.
bool writeToolPayload(const BaseCmd &cmd, ObjectWriter &d)
{
    // The switch must use the BaseCmd reference; on AnswerCardSyncCmd or GadgetDestroyCmd itself,
    // type would be the payload's value and select a wrong case.
    switch (cmd.type) {
    case CmdAnswerCardSync:
        if (const auto *c = as<AnswerCardSyncCmd>(cmd)) {
            d.putRaw("options", stringArray(c->options));
            d.putRaw("results", stringArray(c->results));
            // With no flags the key is left out altogether, and the reader turns an absent key
            // back into an empty list.
            if (!c->multiple.isEmpty()) {
                QByteArray flags("[");
                // The comma goes before every element but the first, so the flags true and false
                // give [true,false].
                for (int i = 0; i < c->multiple.size(); ++i)
                    flags += (i ? "," : "") + QByteArray(c->multiple.at(i) ? "true" : "false");
                d.putRaw("multiple", flags + ']');
            }
            d.put("type", c->type);
        }
        break;
    case CmdScoreSync:
        if (const auto *c = as<ScoreSyncCmd>(cmd)) {
            // The cast picks the 64-bit overload, as an unsigned 32-bit value matches none exactly
            // and the call would be ambiguous. Going through int instead would write ids from
            // 2147483648 up as negative numbers.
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
                // A size above 1 means an element already follows the bracket. Groups 1 and 2 with
                // 5 and 0 praises give [{"id":1,"praise_count":5},{"id":2,"praise_count":0}].
                if (groups.size() > 1)
                    groups += ',';
                ObjectWriter o;
                o.put("id", g.id);
                o.put("praise_count", g.praise_count);
                o.writeTo(groups);
            }
            groups += ']';
            // Unlike the answer card's flags, an empty list is still written, as [].
            d.putRaw("groups", groups);
        }
        break;
    default:
        return false;
    }
    return true;
}

} // namespace CmdCodec
} // namespace OV
