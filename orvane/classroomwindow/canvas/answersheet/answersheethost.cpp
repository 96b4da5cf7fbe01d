/*
 * Creates, feeds and removes the answer sheet's view, either from the teacher's tool or from
 * entries in the room's store. Live entries come through handleStoreChange to applyEntry, which
 * collects students, opens the view on the board entry and passes actions on to it. A join replays
 * the same path from a snapshot: students first, then the board, then the action. That order
 * matters, since the view takes its role and pages from the student list when it opens, and an
 * action without a view is dropped.
 */
#include "orvane/classroomwindow/canvas/answersheet/answersheethost.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/canvas/answersheet/answersheetview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QWidget>

namespace OV {

namespace {

constexpr int kToastMs = 3000;
// The store's set and delete notices.
constexpr uint kStoreSet = 1;
constexpr uint kStoreDelete = 2;

// The top byte of a key names the tool; the low 24 bits, read elsewhere as the index, name the
// entry.
bool isSheetKey(uint key)
{
    return (key & 0xFF000000u) == KVKeyAnswerSheet;
}

} // namespace

AnswerSheetHost::AnswerSheetHost(BoardContext *context, QWidget *canvas, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_canvas(canvas)
{
    ZoneFrameWrapper *room = context->room();
    connect(room, &ZoneFrameWrapper::signal_on_kv_op_notify, this, &AnswerSheetHost::handleStoreChange);
    connect(room, &ZoneFrameWrapper::signal_answer_sheet_authorization_error, this,
            [this] { showToast("IDS_ANSWER_SHEET_AUTHORIZATION_ERROR"); });
}

AnswerSheetHost::~AnswerSheetHost()
{
    // The view is a child of the canvas, not of the host, so it has to be deleted here. If the
    // canvas went first, the QPointer is null and the delete does nothing.
    delete m_view.data();
}

void AnswerSheetHost::showToast(const char *key)
{
    if (m_canvas)
        ToastWidget::showToast(m_canvas, Locale::instance().GetStringFromID(QLatin1String(key)), kToastMs);
}

int AnswerSheetHost::localRole() const
{
    RoomWire::IZoneFrame *frame = m_context->room()->zoneFrame();
    RoomWire::UserInfo me;
    if (!frame || frame->localUser(me) != 0)
        return AnswerSheetObserver;
    if (me.identity == RoomWire::kIdentityTeacher)
        return AnswerSheetTeacher;
    if (me.identity == RoomWire::kIdentityStudent) {
        // Being a student in the room is not enough: one who is missing from the sheet's list, for
        // example after joining late, only observes.
        for (const AnswerSheetUser &user : qAsConst(m_students)) {
            if (user.uid == int(me.uid))
                return AnswerSheetStudent;
        }
    }
    return AnswerSheetObserver;
}

bool AnswerSheetHost::openForTeacher(bool blockingCourseware)
{
    if (m_view)
        return false;
    // The first reason that applies is shown. Thirty students pass and thirty-one are refused.
    const AnswerSheetUsers users = collectAnswerSheetUsers(m_context->room());
    const char *refusal = nullptr;
    if (users.isEmpty())
        refusal = "IDS_ANSWER_SHEET_LOWER_BOUND";
    else if (users.size() > kAnswerSheetMaxUsers)
        refusal = "IDS_ANSWER_SHEET_UPPER_BOUND";
    else if (blockingCourseware)
        refusal = "IDS_CURRENT_CW_CANNOT_USE_ANSWER_SHEET";
    if (refusal) {
        showToast(refusal);
        return false;
    }
    m_students = users;
    // This view has no board yet; the board and its id come when the teacher presses start.
    m_view = new AnswerSheetView(m_context, m_canvas);
    m_view->setGeometry(m_canvas ? m_canvas->rect() : QRect());
    m_view->setRole(AnswerSheetTeacher);
    m_view->setUsers(users);
    m_view->show();
    m_view->raise();
    return true;
}

void AnswerSheetHost::openView(int boardId)
{
    if (m_view)
        return; // the teacher's own view, or a board entry seen twice
    m_view = new AnswerSheetView(m_context, m_canvas);
    m_view->setGeometry(m_canvas ? m_canvas->rect() : QRect());
    // The role goes first because setUsers looks for the student's own page only in the student
    // role, and the users go before createBoard, which makes nothing for an empty list and takes
    // the page count from it.
    m_view->setRole(localRole());
    m_view->setUsers(m_students);
    m_view->createBoard(boardId);
    m_view->show();
    m_view->raise();
    connect(m_view, &AnswerSheetView::actionChanged, this, [this] {
        if (m_view && m_view->role() == AnswerSheetStudent && m_view->isChecking())
            showToast("IDS_ANSWER_SHEET_FINISH");
    });
    // Participants other than the teacher ask for object ids when the sheet opens, unless the
    // board data already has a range.
    if (m_view->role() != AnswerSheetTeacher && !m_context->globalData()->hasObjectIdRange())
        m_context->room()->requestObjectIdRange();
}

void AnswerSheetHost::applyEntry(uint key, const QByteArray &data)
{
    const uint index = key & 0x00FFFFFFu;
    const auto cmd = parseCmd(data);
    if (index == kAnswerSheetBoardIndex) {
        const auto board = cmdCast<AnswerSheetBoardCmd>(cmd);
        if (!board) {
            qWarning() << "AnswerSheetHost: dropped an unreadable board entry";
            return;
        }
        openView(board->boardId);
    } else if (index == kAnswerSheetActionIndex) {
        const auto action = cmdCast<AnswerSheetActionCmd>(cmd);
        if (!action || action->action < AnswerSheetNone || action->action > AnswerSheetChecking) {
            qWarning() << "AnswerSheetHost: dropped an unreadable action entry";
            return;
        }
        if (m_view)
            m_view->setState(action->page, action->action);
    } else if (index < uint(kAnswerSheetMaxUsers)) {
        const auto user = cmdCast<AnswerSheetUserCmd>(cmd);
        // The page is stored in the entry and in its key, and both must agree: an entry under
        // index 3 that says page 2 is dropped.
        if (!user || user->page != int(index)) {
            qWarning() << "AnswerSheetHost: dropped an unreadable student entry" << index;
            return;
        }
        if (m_view && m_view->role() == AnswerSheetTeacher)
            return; // the teacher's own list
        RoomWire::UserInfo who;
        AnswerSheetUser entry;
        entry.uid = user->id;
        entry.index = user->page;
        // A user who is not in the room keeps an empty name, for which the view shows a
        // placeholder text.
        if (m_context->room()->findUser(uint(user->id), who))
            entry.name = QString::fromStdString(who.name);
        // A second entry for the same page replaces the first, so the list holds one student per
        // page.
        for (int i = 0; i < m_students.size(); ++i) {
            if (m_students.at(i).index == entry.index) {
                m_students.removeAt(i);
                break;
            }
        }
        m_students.append(entry);
    } else {
        qWarning() << "AnswerSheetHost: dropped an entry under key" << Qt::hex << key;
    }
}

void AnswerSheetHost::stopFollowingRoom()
{
    if (ZoneFrameWrapper *room = m_context->room())
        disconnect(room, &ZoneFrameWrapper::signal_on_kv_op_notify, this, &AnswerSheetHost::handleStoreChange);
}

void AnswerSheetHost::handleStoreChange(uint operation, uint key, const QByteArray &data)
{
    if (!isSheetKey(key))
        return;
    if (operation == kStoreDelete) {
        const uint index = key & 0x00FFFFFFu;
        // Only the action entry ends the sheet. The student entries are deleted before it when the
        // teacher finishes, and those deletes are ignored, so the view stays whole until the last
        // one.
        if (index == kAnswerSheetActionIndex) {
            delete m_view.data();
            m_students.clear();
        }
        return;
    }
    if (operation == kStoreSet)
        applyEntry(key, data);
}

void AnswerSheetHost::restoreFromSnapshot(const QMap<uint, QByteArray> &store)
{
    const auto boardEntry = store.find(answerSheetBoardKey());
    const auto board = boardEntry == store.end() ? nullptr : cmdCast<AnswerSheetBoardCmd>(parseCmd(boardEntry.value()));
    // The counter follows the room even when no sheet is open: with board 1004 in the store the
    // next sheet takes 1005, and with no board entry it takes 1000.
    setAnswerSheetBoardIdCounter(board ? board->boardId : -1);
    const auto actionEntry = store.find(answerSheetActionKey());
    // Finishing deletes the action entry but leaves the board entry, so a board without an action
    // is a sheet that has ended and is not opened.
    if (!board || actionEntry == store.end())
        return;
    m_students.clear();
    for (int i = 0; i < kAnswerSheetMaxUsers; ++i) {
        const auto entry = store.find(answerSheetUserKey(quint32(i)));
        if (entry == store.end())
            continue;
        const auto user = cmdCast<AnswerSheetUserCmd>(parseCmd(entry.value()));
        // Unreadable or mismatched student entries are skipped one by one; the rest of the sheet
        // is still restored.
        if (!user || user->page != i)
            continue;
        RoomWire::UserInfo who;
        AnswerSheetUser sheetUser;
        sheetUser.uid = user->id;
        sheetUser.index = i;
        sheetUser.name = m_context->room()->findUser(uint(user->id), who) ? QString::fromStdString(who.name)
                                                                        : QStringLiteral("?");
        m_students.append(sheetUser);
    }
    openView(board->boardId);
    // The action runs through the live path and needs the view that openView has just made.
    applyEntry(answerSheetActionKey(), actionEntry.value());
}

void AnswerSheetHost::forwardPenEvent(PenEvent *event)
{
    if (m_view)
        m_view->forwardPenEvent(event);
}

} // namespace OV
