#pragma once

#include "orvane/classroomwindow/canvas/answersheet/answersheet.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>

class QWidget;

namespace OV {

class AnswerSheetView;
class BoardContext;
class PenEvent;

// What the canvas does with the answer sheet: opens it for the teacher from the tool, builds
// the view on every other participant from the room's store (also from the snapshot when
// joining), forwards pen events and closes it when the action entry goes.
class AnswerSheetHost final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerSheetHost)

public:
    // `context` is the participant's board context, `canvas` the widget the sheet covers;
    // neither is owned.
    AnswerSheetHost(BoardContext *context, QWidget *canvas, QObject *parent = nullptr);
    ~AnswerSheetHost() override;

    // The teacher's tool. Refused with a toast (and false) without students, with more than
    // thirty, or over audio, video or HTML5 courseware.
    bool openForTeacher(bool blockingCourseware = false);
    // The store as the join delivered it.
    void restoreFromSnapshot(const QMap<uint, QByteArray> &store);
    void forwardPenEvent(PenEvent *event);
    // One change of the store (1 set, 2 delete); entries of other tools are ignored.
    void handleStoreChange(uint operation, uint key, const QByteArray &data);
    // The canvas hands the entries over itself from now on.
    void stopFollowingRoom();

    AnswerSheetView *view() const { return m_view; }
    AnswerSheetUsers students() const { return m_students; }

private:
    void applyEntry(uint key, const QByteArray &data);
    void openView(int boardId);
    int localRole() const;
    void showToast(const char *key);

    BoardContext *m_context = nullptr;
    QPointer<QWidget> m_canvas;
    QPointer<AnswerSheetView> m_view;
    AnswerSheetUsers m_students;
};

} // namespace OV
