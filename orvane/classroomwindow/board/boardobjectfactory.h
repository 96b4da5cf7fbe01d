#pragma once

namespace OV {

class BoardEventHandler;
class BoardScene;
class BoardStandardObject;
struct BoardSyncEvent;

// What the board's event handler knows of one kind of shared object: one row per object type
// of the board object events. A kind is recognised by its class (holds), made for a received
// event (create: in its layer, style set where it is fixed at creation, id and creator not
// yet), connected to the handler's senders (attach) and brought up to date by a received
// event (apply; created says the object was just made for it).
struct BoardObjectKind
{
    int objectType;
    bool (*holds)(const BoardStandardObject *object);
    BoardStandardObject *(*create)(const BoardSyncEvent &event, BoardScene *scene);
    void (*attach)(BoardEventHandler &handler, BoardStandardObject *object);
    void (*apply)(BoardEventHandler &handler, BoardStandardObject *object,
                  const BoardSyncEvent &event, bool created);
};

// The row of an object type; null for tags and unknown types.
const BoardObjectKind *boardObjectKindForType(int objectType);
// The first row whose class the object is of; null for an object no row shares.
const BoardObjectKind *boardObjectKindOf(const BoardStandardObject *object);

} // namespace OV
