/*
 * Reads and writes the detail of board objects, with one case for each object kind on both sides.
 * parseBoardEvent picks the struct by "object_type", fills the fields of that kind and then the
 * ones all kinds share; writeBoardEvent puts the shared fields first and the kind's own after
 * them. Audio, video and player objects pass their media fields through a common pair of helpers.
 * A new kind needs a case in both switches, with the same keys.
 */
#include "orvane/common/protocol/cmdcodecparts.h"

// Board object events (courseware state of sub-kind 1): reading and writing their detail.

namespace OV {
namespace CmdCodec {

// ---- board object events (type 5, sub-kind 1) ----

namespace {

// Fills the media fields of a struct the caller has already created. The position is left to the
// callers, which read "pos_x" and "pos_y" themselves; "pos" is a separate key.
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

} // namespace

std::shared_ptr<BoardSyncEvent> parseBoardEvent(const QJsonObject &d)
{
    // Kept at full width for the switch: a value such as 257 reaches the default case and is not
    // cut down to the 8-bit value 1 first.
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
        // The low 16 bits are kept, so a width of 70000 is stored as 4464 (70000 - 65536).
        e->width = readInt16(d, L("width"));
        e->height = readInt16(d, L("height"));
        // One byte wide here and in stickers, so 300 becomes 44; shapes read "color" as a full
        // int.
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
        // One struct serves both shape kinds, so the kind must be stored here. writeBoardEvent
        // relies on it to choose between "point1" and "point2" or a "points" array.
        e->object_type = qint8(objectType);
        e->type = readInt(d, L("type"));
        e->style = readInt(d, L("style"));
        e->width = readInt(d, L("width"));
        e->color = readInt(d, L("color"));
        // Two points are appended even when a key is absent, which keeps the count of exactly two
        // that writeBoardEvent asks for.
        if (objectType == BoardObjectTwoPointShape) {
            e->points.append(readPoint(readObject(d, L("point1"))));
            e->points.append(readPoint(readObject(d, L("point2"))));
        } else {
            // Each array element gives one point, in order and with none skipped; an absent or
            // empty array leaves the shape without points.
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
    // Shared by all kinds and read once after the switch, which an unknown kind has already left
    // by returning an empty pointer.
    event->creator_id = readInt(d, L("creator_id"));
    event->object_id = readInt16(d, L("object_id"));
    event->z = readInt(d, L("z"));
    event->page = readInt16(d, L("page"));
    return event;
}

namespace {

// Must use the same keys as readMultimedia; a key changed on one side alone would read back as its
// default.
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

} // namespace

void writeBoardEvent(const BoardSyncEvent &e, ObjectWriter &d)
{
    // Fields narrower than int are cast throughout this function, so that put() receives a plain
    // number and not a character-sized type.
    d.put("object_type", int(e.object_type));
    d.put("z", e.z);
    d.put("page", int(e.page));
    d.put("object_id", int(e.object_id));
    d.put("creator_id", e.creator_id);

    // When the struct does not match object_type, as<>() gives null and the text holds only the
    // five shared keys above.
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
                    // writePoint returns finished JSON, so each point goes in raw. With any other
                    // count both keys are missing, and parseBoardEvent then builds its two points
                    // from defaults.
                    d.putRaw("point1", writePoint(s->points.at(0)));
                    d.putRaw("point2", writePoint(s->points.at(1)));
                }
            } else {
                QByteArray points("[");
                for (const ShapePoint &p : s->points) {
                    // The size is 1 only while the text is still "[", so commas come between
                    // points and never before the first. An empty list is written as "[]" and
                    // reads back as empty.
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
        // Casting to the common media struct is enough, because audio writes only fields found
        // there, the position included. Video and player need their own structs for "icon", "mid"
        // and the like.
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
    // An object of another kind keeps its five shared keys in the text, but parseBoardEvent drops
    // such an event when it reads it back.
    default:
        break;
    }
}

} // namespace CmdCodec
} // namespace OV
