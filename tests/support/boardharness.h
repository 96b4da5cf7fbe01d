#pragma once

// Boards of several participants in one process: each participant of a hub room gets its own
// board context and a one-page board view over it, and the room's id ranges and z values
// reach the participant's settings as they will through the classroom window.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "tests/support/boardroomrouter.h"
#include "tests/support/roomharness.h"

#include <QSize>

#include <memory>
#include <vector>

namespace OV {

class BoardScene;

namespace Test {

// A board of one page the size of the view; further pages would stack downwards.
class OnePageBoardView final : public BoardView
{
    Q_OBJECT

public:
    explicit OnePageBoardView(BoardContext *context, const QSize &size = QSize(1920, 1080),
                              QWidget *parent = nullptr);

    QPointF pagePointToScene(const BoardPagePoint &point) const override;
    BoardPagePoint sceneToPagePoint(const QPointF &point, int page = -1) const override;
};

struct BoardParticipant
{
    RoomParticipant *room = nullptr;
    std::unique_ptr<BoardContext> context;
    std::unique_ptr<BoardView> view;
    // With routed room events: the participant's view manager (set on its context) and
    // what routes its room events to its boards.
    std::unique_ptr<BoardViewManager> manager;
    std::unique_ptr<BoardRoomRouter> router;

    uint uid() const { return room ? room->uid : 0; }
    BoardScene *scene() const;
};

// How the harness makes each participant's board.
struct BoardHarnessOptions
{
    enum ViewKind { OnePage, Plain };
    ViewKind viewKind = OnePage;
    // Room events reach the boards as the classroom window routes them (graph data, the
    // store's board objects, both snapshots); the view is registered under boardId.
    bool routeRoomEvents = false;
    quint16 boardId = 1;
};

class BoardHarness final : public QObject
{
    Q_OBJECT

public:
    explicit BoardHarness(const QSize &viewSize = QSize(1920, 1080), uint roomId = 7001,
                          QObject *parent = nullptr);
    ~BoardHarness() override;
    Q_DISABLE_COPY(BoardHarness)

    RoomHarness &room() { return m_room; }
    // For the participants that join from now on.
    void setOptions(const BoardHarnessOptions &options) { m_options = options; }
    const BoardHarnessOptions &options() const { return m_options; }

    // Joins the room and gives the participant a context (canvas = the view's size) and a view.
    BoardParticipant *joinTeacher(uint uid = 1000, const QString &name = QStringLiteral("Teacher"));
    BoardParticipant *joinStudent(uint uid, const QString &name);
    BoardParticipant *find(uint uid) const;
    // The participant leaves the room for good: its board goes first, then its frame.
    void remove(BoardParticipant *p);

    // Asks the room for the participant's id range and delivers the answer.
    bool grantIdRange(BoardParticipant *p);
    void settle() { m_room.settle(); }

private:
    BoardParticipant *attach(RoomParticipant *p);

    QSize m_viewSize;
    BoardHarnessOptions m_options;
    RoomHarness m_room;
    // After the room: boards go before the wrappers they use.
    std::vector<std::unique_ptr<BoardParticipant>> m_boards;
};

} // namespace Test
} // namespace OV
