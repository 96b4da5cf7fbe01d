/*
 * Gives participants of a hub room a board each: a context over the participant's wrapper, a view
 * over that context and, when room events are routed, a view manager and a router. A join goes to
 * the room first, and attach() then builds the board from its lowest part upwards. Id ranges come
 * back through a hook on the room, which finds the board by uid and hands the notice to its
 * context. The harness owns the boards, and they must go before the room whose wrappers they use.
 */
#include "tests/support/boardharness.h"

#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardplainview.h"
#include "orvane/classroomwindow/board/boardscene.h"

#include <QDebug>
#include <QTest>

namespace OV {
namespace Test {

OnePageBoardView::OnePageBoardView(BoardContext *context, const QSize &size, QWidget *parent)
    : BoardView(context, false, QColor(Qt::white), parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(size);
    // Resize events wait for the first show; the scene takes the size now.
    setSceneSize(size);
    setAspect(1, kDefaultAspectRatio);
}

// The view's height is the page height. At height 1080, y 20 on page 1 becomes scene y 1100, and
// sceneToPagePoint() turns 1100 back into page 1, y 20.
QPointF OnePageBoardView::pagePointToScene(const BoardPagePoint &point) const
{
    return QPointF(point.point.x(), point.point.y() + point.page * height());
}

BoardPagePoint OnePageBoardView::sceneToPagePoint(const QPointF &point, int page) const
{
    const int pageHeight = height();
    // Page -1 asks for the page to be worked out from y. A page given by the caller is kept as it
    // is, so the resulting y may be negative or greater than the page height. A height of 0 gives
    // page 0 instead of a division by zero.
    if (page == -1)
        page = pageHeight > 0 ? int(point.y() / pageHeight) : 0;
    return BoardPagePoint{page, QPointF(point.x(), point.y() - page * pageHeight)};
}

BoardScene *BoardParticipant::scene() const
{
    return view ? view->boardScene() : nullptr;
}

BoardHarness::BoardHarness(const QSize &viewSize, uint roomId, QObject *parent)
    : QObject(parent)
    , m_viewSize(viewSize)
    , m_room(roomId)
{
    m_room.setAtomicIdHook([this](RoomParticipant *p, uint type, uint base, uint limit) {
        if (BoardParticipant *board = find(p->uid))
            board->context->handleAtomicIdNotice(type, base, limit);
    });
}

BoardHarness::~BoardHarness()
{
    // The hook captures this and searches m_boards, so it is taken off before the boards are
    // destroyed.
    m_room.setAtomicIdHook(nullptr);
    m_boards.clear();
}

BoardParticipant *BoardHarness::attach(RoomParticipant *p)
{
    if (!p)
        return nullptr;
    auto board = std::make_unique<BoardParticipant>();
    board->room = p;
    board->context = std::make_unique<BoardContext>(p->wrapper.get(), int(p->uid));
    board->context->setCanvasSize(m_viewSize);
    if (m_options.routeRoomEvents) {
        board->manager = std::make_unique<BoardViewManager>(board->context.get());
        board->context->setViewManager(board->manager.get());
        // The router must be listening before setViewId() below registers the view, or it would
        // miss viewRegistered.
        board->router = std::make_unique<BoardRoomRouter>(p, board->context.get(),
                                                          board->manager.get());
    }
    if (m_options.viewKind == BoardHarnessOptions::Plain) {
        auto plain = std::make_unique<PlainBoardView>(board->context.get());
        plain->resize(m_viewSize);
        // The plain board takes its page size from its first resize, which comes with the
        // first show.
        plain->show();
        if (!QTest::qWaitForWindowExposed(plain.get()))
            qWarning() << "BoardHarness: the plain board of" << p->uid << "was not shown";
        board->view = std::move(plain);
    } else {
        board->view = std::make_unique<OnePageBoardView>(board->context.get(), m_viewSize);
    }
    if (m_options.routeRoomEvents) {
        board->view->setViewId(m_options.boardId);
        // Needs the view's id to be set already, since the router looks views up by board id and
        // keeps events for unknown boards waiting.
        board->router->applyJoinSnapshots();
    }
    // The vector holds pointers, so the returned board keeps its address when later joins make the
    // vector grow.
    m_boards.push_back(std::move(board));
    return m_boards.back().get();
}

BoardParticipant *BoardHarness::joinTeacher(uint uid, const QString &name)
{
    return attach(m_room.joinTeacher(uid, name));
}

BoardParticipant *BoardHarness::joinStudent(uint uid, const QString &name)
{
    return attach(m_room.joinStudent(uid, name));
}

BoardParticipant *BoardHarness::find(uint uid) const
{
    for (const auto &board : m_boards) {
        if (board->uid() == uid)
            return board.get();
    }
    return nullptr;
}

void BoardHarness::remove(BoardParticipant *p)
{
    for (auto it = m_boards.begin(); it != m_boards.end(); ++it) {
        if (it->get() != p)
            continue;
        // Read before the erase, which destroys p. The erase also invalidates the iterator, hence
        // the return right after it.
        RoomParticipant *room = p->room;
        m_boards.erase(it);
        if (room)
            m_room.remove(room);
        return;
    }
}

bool BoardHarness::grantIdRange(BoardParticipant *p)
{
    if (!p)
        return false;
    // Counting the ranges tells a new answer from an older one: if one range was there before and
    // there is still one after settling, the result is false even though the context already has a
    // range.
    const int before = p->room->idRanges.size();
    p->room->wrapper->requestObjectIdRange();
    m_room.settle();
    return p->room->idRanges.size() > before && p->context->globalData()->hasObjectIdRange();
}

} // namespace Test
} // namespace OV
