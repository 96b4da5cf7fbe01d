/*
 * Keeps a whiteboard's scroll position in step with the room. A local scroll reaches
 * onMainBoardPositionChanged and is written by Sync in logical units; a received state goes
 * through HandleStateSyncCmd, which converts it back to pixels and moves the board. A flag shared
 * by the two paths keeps a received position from being written out again.
 */
#include "orvane/classroomwindow/canvas/boardcw/boardcwview.h"

#include "orvane/classroomwindow/board/boardplainview.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/common/protocol/cmdcodec.h"

#include "orvane/classroomwindow/canvas/base/coursewarefactory.h"
#include "orvane/common/protocol/vocabulary.h"

#include <QDebug>

namespace OV {

BoardCWView::BoardCWView(ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : BoardCWView(nullptr, mode, info, parent)
{
}

BoardCWView::BoardCWView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : CoursewareBaseWidget(context, mode, info, parent)
{
    m_board = new PlainBoardView(Context()->boardContext(), this);
    m_board->setViewId(info.id);
    SetContentWidget(m_board);
    SetBoardView(m_board);
    m_board->setOperable(info.operable);
    m_board->setWritable(info.writable);
    // Connected last, so position changes during the set-up above do not write a state.
    connect(m_board, &PlainBoardView::boardPositionChanged, this, &BoardCWView::onMainBoardPositionChanged);
}

BoardCWView::~BoardCWView() = default;

void BoardCWView::onMainBoardPositionChanged(int)
{
    // Moving the board for a remote state can raise this signal too; writing then would send the
    // received position back to the room.
    if (m_applyingRemoteState || !Info().operable)
        return;
    Sync();
}

void BoardCWView::Sync()
{
    MainViewSyncCommand state;
    // Converted because a pixel offset fits only this window's size.
    state.pos = Context()->pixelToLogicalY(m_board->boardPosition());
    WriteStateSyncCmd(&state);
}

void BoardCWView::HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    m_applyingRemoteState = true;
    // The position type is tried first; a state of another kind only logs a warning and leaves the
    // board where it is.
    if (const auto view = cmdCast<MainViewSyncCommand>(cmd)) {
        m_board->setBoardPosition(Context()->logicalToPixelY(view->pos));
    } else if (const auto state = cmdCast<CWStateSyncCmd>(cmd)) {
        qWarning() << "BoardCWView: a state of kind" << state->cw_cmd_type << "carries no position, id:" << Id();
    }
    m_applyingRemoteState = false;
    // The base runs for both kinds, after the flag is cleared, and handles the part of the state
    // that is not the position.
    CoursewareBaseWidget::HandleStateSyncCmd(cmd);
}

void BoardCWView::RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    // The position and the z-order, as a live state (the base's z-order included).
    HandleStateSyncCmd(cmd);
}

void registerBoardCourseware()
{
    // Uses the constructor that takes a context, so the window works over the one given to the
    // factory.
    const auto make = [](CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                         QWidget *parent) -> CoursewareBaseWidget * { return new BoardCWView(context, mode, info, parent); };
    CoursewareFactory::registerType(CoursewareWhiteboard, make);
}

} // namespace OV
