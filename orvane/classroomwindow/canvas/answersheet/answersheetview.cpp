/*
 * Draws the answer sheet as a board with one page per student and a name label, and gives the
 * teacher a QML panel to drive it. Setup runs setRole, setUsers and then the board, because each
 * step reads what the one before stored. Page and action take effect in setState: panel clicks
 * call it and then publish to the room, while entries from the room reach it through the host.
 * Role and action together decide who may write, which page shows and whether a student is held on
 * the own page.
 */
#include "orvane/classroomwindow/canvas/answersheet/answersheetview.h"

#include "base/locale.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QQuickItem>
#include <QResizeEvent>

namespace OV {

namespace {

QString sheetText(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

// Gap in pixels between the panel's right edge and the sheet's right edge.
constexpr int kPanelRightInset = 132;

} // namespace

// --- board ---------------------------------------------------------------------------------

AnswerSheetBoardView::AnswerSheetBoardView(BoardContext *context, QWidget *parent)
    : MultiplePageBoardView(context, parent)
{
    connect(this, &BoardView::yOffsetChanged, this, [this] { keepHeldPage(); });
}

AnswerSheetBoardView::~AnswerSheetBoardView() = default;

void AnswerSheetBoardView::showPage(int page)
{
    // The signal goes out before the range check, so the name label follows even a page the board
    // cannot show.
    emit pageChanged(page);
    if (page >= 0 && page < pageCount())
        setCurrentPage(page);
}

void AnswerSheetBoardView::holdPage(int page)
{
    // A page outside the board releases the hold: with 3 pages, 2 is held, while 3 or -1 lets the
    // board move freely.
    m_heldPage = (page >= 0 && page < pageCount()) ? page : -1;
    keepHeldPage();
}

void AnswerSheetBoardView::keepHeldPage()
{
    // Whatever moved the board (the scroll bar, a page tool), it goes back to the held page.
    if (m_heldPage < 0 || (currentPage() == m_heldPage && yOffset() == m_heldPage * pageHeight()))
        return;
    // If this moves the offset, yOffsetChanged leads back into this method; the comparison of page
    // and offset above then matches and ends the loop. Page 2 at a page height of 600 matches at
    // offset 1200.
    setCurrentPage(m_heldPage);
}

// --- mask and name -------------------------------------------------------------------------

AnswerSheetMaskView::AnswerSheetMaskView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("AnswerSheetMaskView"));
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.2);
    setGraphicsEffect(effect);
    // Mouse events pass through the mask to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AnswerSheetMaskView::~AnswerSheetMaskView() = default;

AnswerSheetNameView::AnswerSheetNameView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("AnswerSheetNameView"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(14, 4, 14, 4);
    m_row->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("AnswerSheetIcon"));
    icon->setFixedSize(16, 19);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("AnswerSheetName"));
    m_row->addWidget(icon, 0, Qt::AlignVCenter);
    m_row->addWidget(m_text, 0, Qt::AlignVCenter);
    move(11, 8);
}

AnswerSheetNameView::~AnswerSheetNameView() = default;

void AnswerSheetNameView::setText(const QString &text)
{
    m_text->setText(text);
    // No outer layout manages this label, so it is resized by hand to fit each new text.
    resize(m_row->sizeHint());
}

QString AnswerSheetNameView::text() const
{
    return m_text->text();
}

// --- teacher's panel -----------------------------------------------------------------------

AnswerSheetMainView::AnswerSheetMainView(QWidget *parent)
    : QmlWidget(QStringLiteral("AnswerSheet/AnswerSheetMainView.qml"), parent)
{
    QQuickItem *root = rootObject();
    // Without a root object nothing is connected, and the setters below do nothing, so a panel
    // that failed to load stays inert.
    if (!root) {
        qWarning() << "AnswerSheetMainView: the panel did not load";
        return;
    }
    resize(int(root->width()), int(root->height()));
    // The root's signals are declared in QML and have no C++ member pointers, hence the
    // connections by name.
    connect(root, SIGNAL(closeButtonClicked()), this, SIGNAL(closeButtonClicked()));
    connect(root, SIGNAL(startButtonClicked()), this, SIGNAL(startButtonClicked()));
    connect(root, SIGNAL(checkButtonClicked()), this, SIGNAL(checkButtonClicked()));
    connect(root, SIGNAL(finishButtonClicked()), this, SIGNAL(finishButtonClicked()));
    connect(root, SIGNAL(userChanged(int)), this, SIGNAL(userChanged(int)));
    connect(root, SIGNAL(dragging(int,int)), this, SLOT(onDragging(int,int)));
}

AnswerSheetMainView::~AnswerSheetMainView() = default;

void AnswerSheetMainView::insertUser(const QString &name)
{
    // The model is found by its object name in the QML file; renaming it there would leave the
    // list empty and userCount at 0.
    const QList<QObject *> models = findChildrenByName(QStringLiteral("userListModel"));
    if (models.isEmpty()) {
        qWarning() << "AnswerSheetMainView: no user list model";
        return;
    }
    QMetaObject::invokeMethod(models.first(), "insertUser", Q_ARG(QVariant, name));
}

int AnswerSheetMainView::userCount() const
{
    const QList<QObject *> models = findChildrenByName(QStringLiteral("userListModel"));
    return models.isEmpty() ? 0 : models.first()->property("count").toInt();
}

void AnswerSheetMainView::setPage(int page)
{
    if (QQuickItem *root = rootObject())
        root->setProperty("page", page);
}

void AnswerSheetMainView::setAction(int action)
{
    if (QQuickItem *root = rootObject())
        root->setProperty("action", action);
}

void AnswerSheetMainView::onDragging(int x, int y)
{
    QWidget *area = parentWidget();
    if (!area)
        return;
    const QRect bounds = area->rect();
    QPoint pos = this->pos();
    // Each axis is tested on its own, so a panel at the left edge dragged by (-5, 10) still moves
    // down by 10. A step that would cross the edge is refused whole, not shortened: at x 3, a drag
    // of -5 leaves x at 3.
    if (bounds.contains(QRect(pos + QPoint(x, 0), size())))
        pos.rx() += x;
    if (bounds.contains(QRect(pos + QPoint(0, y), size())))
        pos.ry() += y;
    move(pos);
}

// --- the sheet -----------------------------------------------------------------------------

AnswerSheetView::AnswerSheetView(BoardContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    m_localUid = getLocalUserId(room());
    m_maskView = new AnswerSheetMaskView(this);
    m_maskView->hide();
    m_nameView = new AnswerSheetNameView(this);
    m_nameView->hide();
    // Until an action starts, the sheet lets mouse events through to the canvas; setState turns
    // this off.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AnswerSheetView::~AnswerSheetView()
{
    // The panel belongs to the top-level window, not to the sheet, so it would outlive the sheet
    // without this.
    delete m_mainView.data();
}

ZoneFrameWrapper *AnswerSheetView::room() const
{
    return m_context ? m_context->room() : ZoneFrameWrapper::instance();
}

void AnswerSheetView::setRole(int role)
{
    m_role = role;
    if (role != AnswerSheetTeacher || m_mainView)
        return;
    QWidget *top = window();
    // A sheet without a parent is its own window; the panel then gets no parent and becomes a
    // separate window.
    m_mainView = new AnswerSheetMainView(top == this ? nullptr : top);
    connect(m_mainView, &AnswerSheetMainView::userChanged, this, &AnswerSheetView::onUserChanged);
    connect(m_mainView, &AnswerSheetMainView::closeButtonClicked, this, &AnswerSheetView::onCloseButtonClicked);
    connect(m_mainView, &AnswerSheetMainView::startButtonClicked, this, &AnswerSheetView::onStartButtonClicked);
    connect(m_mainView, &AnswerSheetMainView::checkButtonClicked, this, &AnswerSheetView::onCheckButtonClicked);
    connect(m_mainView, &AnswerSheetMainView::finishButtonClicked, this, &AnswerSheetView::onFinishButtonClicked);
    m_mainView->show();
    placeMainView();
}

void AnswerSheetView::setUsers(const AnswerSheetUsers &users)
{
    m_users = users;
    // Student entries can arrive from the room in any order; sorting puts the panel's list in page
    // order.
    std::stable_sort(m_users.begin(), m_users.end(),
                     [](const AnswerSheetUser &a, const AnswerSheetUser &b) { return a.index < b.index; });
    if (m_role == AnswerSheetTeacher && m_mainView) {
        for (const AnswerSheetUser &user : qAsConst(m_users))
            m_mainView->insertUser(user.name);
    } else if (m_role == AnswerSheetStudent) {
        // The own page is the local user's index in the list. It is set only in the student role,
        // so the role must be known before this call.
        for (const AnswerSheetUser &user : qAsConst(m_users)) {
            if (user.uid == m_localUid)
                m_ownPage = user.index;
        }
    }
}

void AnswerSheetView::createBoard(int boardId)
{
    // Without users there would be no pages, so no board is made; a second call keeps the existing
    // board.
    if (!m_users.isEmpty() && !m_board)
        makeBoard(boardId);
}

void AnswerSheetView::makeBoard(int boardId)
{
    m_board = new AnswerSheetBoardView(m_context, this);
    m_board->show();
    m_board->setGeometry(rect());
    m_board->setViewId(quint16(boardId));
    m_board->setPageCount(m_users.size());
    connect(m_board, &AnswerSheetBoardView::pageChanged, this, &AnswerSheetView::onBoardPageChanged);
    // The board is the newest child and covers its siblings, so the name label is raised above it
    // again.
    m_nameView->raise();
}

int AnswerSheetView::boardViewId() const
{
    return m_board ? int(m_board->viewId()) : -1;
}

bool AnswerSheetView::mayWrite() const
{
    // One role writes at a time: students while answering, the teacher while checking. Observers
    // never do.
    return (m_role == AnswerSheetStudent && m_action == AnswerSheetAnswering)
           || (m_role == AnswerSheetTeacher && m_action == AnswerSheetChecking);
}

void AnswerSheetView::setState(int page, int action)
{
    if (action != m_action) {
        // The action is stored before the signal, so listeners that query the sheet see the new
        // one; the page is still the old one at that moment.
        m_action = action;
        emit actionChanged();
    }
    m_currentPage = page;
    // Page and action are kept even without a board, but nothing is shown and the panel is not
    // updated.
    if (!m_board)
        return;
    if (action != AnswerSheetNone) {
        m_maskView->show();
        m_nameView->show();
        m_nameView->raise();
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    const bool ownPage = m_role == AnswerSheetStudent && action == AnswerSheetAnswering;
    // An answering student sees only the own page, whatever the wheel, keys or scroll bar do.
    m_board->holdPage(ownPage ? m_ownPage : -1);
    // The hold has to be renewed or released before this jump. If a student were still held on
    // page 2 when checking starts at page 0, the board would spring back to 2.
    m_board->showPage(ownPage ? m_ownPage : m_currentPage);
    m_board->setWritable(mayWrite());
    if (m_mainView) {
        m_mainView->setPage(page);
        m_mainView->setAction(action);
    }
}

void AnswerSheetView::onBoardPageChanged(int page)
{
    // An answering student gets a fixed hint in place of a name, since the page shown is the own
    // one.
    if (m_role == AnswerSheetStudent && m_action == AnswerSheetAnswering) {
        m_nameView->setText(sheetText("IDS_ANSWER_SHEET_ANSWERING_TIP"));
        return;
    }
    for (const AnswerSheetUser &user : qAsConst(m_users)) {
        if (user.index != page)
            continue;
        if (user.name.isEmpty())
            m_nameView->setText(sheetText("IDS_ANSWER_SHEET_PLACEHOLDER_TIP"));
        else
            m_nameView->setText(sheetText("IDS_ANSWER_SHEET_NAME_TIP").replace(QLatin1String("%1"), user.name));
        return;
    }
}

void AnswerSheetView::onUserChanged(int page)
{
    // setState passes the page on to the panel; should the panel report it back, it equals the
    // current page and stops here instead of being published again.
    if (m_action == AnswerSheetNone || page == m_currentPage)
        return;
    if (page < 0 || page >= m_users.size()) {
        qWarning() << "AnswerSheetView: no student page" << page;
        return;
    }
    setState(page, m_action);
    publishAnswerSheetAction(m_currentPage, m_action, room());
}

void AnswerSheetView::onStartButtonClicked()
{
    if (m_action != AnswerSheetNone || m_users.isEmpty())
        return;
    const int boardId = takeNextAnswerSheetBoardId();
    // The board must exist before setState, which otherwise returns before showing anything.
    if (!m_board)
        makeBoard(boardId);
    setState(0, AnswerSheetAnswering);
    // Rights are taken away before the sheet is announced, and the action is published last,
    // because a receiver ignores it until the board entry has opened its view.
    revokeAnswerSheetRights(room());
    publishAnswerSheetUsers(boardId, m_users, room());
    publishAnswerSheetAction(m_currentPage, AnswerSheetAnswering, room());
}

void AnswerSheetView::onCheckButtonClicked()
{
    if (m_action != AnswerSheetAnswering)
        return;
    setState(m_currentPage, AnswerSheetChecking);
    publishAnswerSheetAction(m_currentPage, AnswerSheetChecking, room());
}

void AnswerSheetView::onFinishButtonClicked()
{
    if (m_action != AnswerSheetNone) {
        ZoneFrameWrapper *wrapper = room();
        for (const AnswerSheetUser &user : qAsConst(m_users)) {
            // These are the same bounds as in publishing, so the keys deleted are those that were
            // written.
            if (user.index >= 0 && user.index < kAnswerSheetMaxUsers)
                wrapper->KVDelete(answerSheetUserKey(quint32(user.index)));
        }
        // Deleting this entry closes the sheet for the other participants. The board entry stays,
        // which lets a later join continue the numbering.
        wrapper->KVDelete(answerSheetActionKey());
        wrapper->setAnswerSheetMode(false);
        if (m_board)
            m_board->applyBoardSyncEvent(1, 0, nullptr);
    }
    // This runs inside a signal sent by the panel, so both widgets are deleted only once control
    // is back in the event loop.
    if (m_mainView)
        m_mainView->deleteLater();
    deleteLater();
}

void AnswerSheetView::onCloseButtonClicked()
{
    onFinishButtonClicked();
}

void AnswerSheetView::applyBoardSyncEvent(int kind, short objectId, const BoardSyncEvent *event)
{
    // The cast turns a negative id into the upper half of the 16-bit range: -1 becomes 65535.
    if (m_board)
        m_board->applyBoardSyncEvent(kind, quint16(objectId), event);
}

void AnswerSheetView::forwardPenEvent(PenEvent *event)
{
    // Pen input is dropped unless this participant may write in the current phase.
    if (!event || !m_board || !mayWrite())
        return;
    BoardContext *context = m_context;
    // Each coordinate is mapped with the other set to 0, which holds only while the page mapping
    // treats x and y independently.
    const PenEvent mapped = event->transformed(
        [context](double x) { return context ? context->logicalToPagePoint(QPointF(x, 0)).x() : x; },
        [context](double y) { return context ? context->logicalToPagePoint(QPointF(0, y)).y() : y; });
    PenEvent copy = mapped;
    m_board->dispatchPenEvent(&copy);
}

int AnswerSheetView::insertPicture(const QString &pathOrUrl)
{
    // With no board to take the picture, the result is -1.
    return m_board ? m_board->insertPicture(pathOrUrl) : -1;
}

void AnswerSheetView::onPictureUploaded(int uploadId, const QString &url)
{
    if (m_board)
        m_board->notifyUploadFinished(uploadId, url);
}

void AnswerSheetView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_nameView->move(11, 8);
    m_maskView->setGeometry(rect());
    if (m_board)
        m_board->setGeometry(rect());
    // A resize puts the panel back in its default place, even after the teacher dragged it.
    placeMainView();
}

void AnswerSheetView::placeMainView()
{
    if (!m_mainView || !m_mainView->parentWidget())
        return;
    // The panel is positioned in its parent's coordinates, so the sheet's origin is mapped there
    // first. A 1000 by 600 sheet at (100, 50) with a 200 by 300 panel gives x = 100 + 1000 - 200 -
    // 132 = 768 and y = 50 + 150 = 200.
    const QRect r(mapTo(m_mainView->parentWidget(), QPoint(0, 0)), size());
    m_mainView->move(r.x() + r.width() - m_mainView->width() - kPanelRightInset,
                     r.y() + (r.height() - m_mainView->height()) / 2);
    m_mainView->raise();
}

} // namespace OV
