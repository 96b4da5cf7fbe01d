#pragma once

#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"

namespace OV {

class PlainBoardView;

// The courseware window of a blank whiteboard (every class's main board among them): a plain
// board with pages and its page bar. Its state is the board's scroll position in logical
// units of the canvas height, so participants with other window sizes see the same part; only
// whoever may operate the board writes it.
class BoardCWView final : public CoursewareBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(BoardCWView)

public:
    BoardCWView(ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    BoardCWView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    ~BoardCWView() override;

    PlainBoardView *plainBoard() const { return m_board; }

    void RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;
    void Sync() override;

public slots:
    void onMainBoardPositionChanged(int position);

protected:
    void HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;

private:
    PlainBoardView *m_board = nullptr;
    bool m_applyingRemoteState = false;
};

// Registers the whiteboard (type 1) with the courseware factory.
void registerBoardCourseware();

} // namespace OV
