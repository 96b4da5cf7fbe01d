/*
 * Converts the payloads of six courseware command types between JSON and command structs. Parsing
 * picks a struct by the type number and fills it through the shared field readers, so absent or
 * mistyped values become defaults instead of failures. A state command goes through a second
 * switch on cw_cmd_type, because its specific fields sit in a nested detail object. Writing
 * repeats both switches on the numbers stored in the command and checks the downcast before
 * touching fields. No state is kept between calls, and the key strings of reader and writer must
 * agree for a command to survive a round trip.
 */
#include "orvane/common/protocol/cmdcodecparts.h"

// Courseware commands: meta, state (the board's events among them), total state, slide
// triggers.

namespace OV {
namespace CmdCodec {

namespace {

// ---- courseware state (type 5) ----

std::shared_ptr<CWStateSyncCmd> parseCWState(const QJsonObject &data)
{
    // An absent or non-numeric kind reads as 0, which matches no case, so such a command is
    // dropped in the default branch.
    const qint32 kind = readInt(data, L("cw_cmd_type"));
    // An absent detail becomes an empty object; the kinds built here still yield a command,
    // holding the readers' defaults.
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
        // The reader's default replaces the struct's own initial value: with no "step" key the
        // field ends up 0, not -1.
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
        // True is passed as the default so that a message without this key keeps the struct's
        // initial value.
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
    // parseBoardEvent gives null for an object kind without a struct, so this test must come
    // before the shared fields are stored.
    if (!cmd)
        return {};
    // These two come from the outer object, not from detail. cw_cmd_type needs no assignment,
    // since the constructor of the chosen struct has already set it.
    cmd->cw_id = readInt(data, L("cw_id"));
    cmd->cw_zorder = readInt(data, L("cw_zorder"));
    return cmd;
}

void writeCWState(const CWStateSyncCmd &c, ObjectWriter &data)
{
    data.put("cw_id", c.cw_id);
    data.put("cw_cmd_type", c.cw_cmd_type);
    data.put("cw_zorder", c.cw_zorder);

    // The nested object needs a writer of its own, because its keys are sorted separately from
    // those of the outer one.
    ObjectWriter d;
    switch (c.cw_cmd_type) {
    case CWCmdBoard:
        // If the object is not of the class its cw_cmd_type promises, the cast gives null, nothing
        // is added, and detail is written as {}.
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
    // Must follow the switch, as the bytes are copied here. It also runs for an unknown kind, so
    // the detail key is present in any case.
    data.putRaw("detail", d.toJson());
}

} // namespace

// Two kinds of nothing are kept apart: nullopt means the type belongs to another family, while a
// filled optional holding a null pointer means the type is handled here but its payload was
// dropped.
std::optional<std::shared_ptr<BaseCmd>> parseCoursewarePayload(qint32 type, const QJsonObject &d)
{
    switch (type) {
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
        // An element that is not an object still adds a bookmark, with pos 0 and an empty desc, so
        // the count and the positions match the received array.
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
        // A null result is wrapped into a filled optional, so a dropped state command is not
        // mistaken for a type of another family.
        return parseCWState(d);
    case CmdCWTotalStateSync: {
        auto c = std::make_shared<CWTotalStateSyncCmd>();
        c->max_id = readInt(d, L("max_id"));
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
        // Elements that are not strings become empty strings, which keeps the queue's length and
        // order.
        c->xpaths = readStringList(d, L("xpaths")).toVector();
        return c;
    }
    default:
        return std::nullopt;
    }
}

// Returns true for a type of this family even when the downcast fails; d then gets no fields.
// Calls to put may come in any order because ObjectWriter sorts by key, but it does not merge
// duplicates, so a key must be put once per object.
bool writeCoursewarePayload(const BaseCmd &cmd, ObjectWriter &d)
{
    // Read through BaseCmd, this is the command type even for board shapes and stickers, whose own
    // type field hides it.
    switch (cmd.type) {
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
                // The opening bracket alone gives size 1, so the first element gets no comma.
                // Bookmarks at 3 and 7 described as a and b give
                // [{"desc":"a","pos":3},{"desc":"b","pos":7}].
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
        // The cast to the common base accepts any state subclass; writeCWState then narrows it by
        // cw_cmd_type.
        if (const auto *c = as<CWStateSyncCmd>(cmd))
            writeCWState(*c, d);
        break;
    case CmdCWTotalStateSync:
        if (const auto *c = as<CWTotalStateSyncCmd>(cmd))
            d.put("max_id", c->max_id);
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
    default:
        return false;
    }
    return true;
}

} // namespace CmdCodec
} // namespace OV
