/*
 * Turns room signals into tiles and keeps the strip's size, scroll buttons and praise counts in
 * step with them. The constructor builds the scroll area, connects the room and then adds the
 * users already present; later joins and stage changes also go through addUser(). The context's
 * PeerViewManager finds tiles by uid, while CameraViewLayout holds the row's order and the
 * placeholders. A tile that leaves the strip is first swapped for a placeholder and then detached,
 * and on its return it takes that place back. The layout drops a tile when the tile emits removed.
 */
#include "orvane/classroomwindow/camera/cameraview.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/camerastrings.h"
#include "orvane/classroomwindow/camera/cameraviewlayout.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/courseinfo.h"

#include <QBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <climits>
#include <cmath>

namespace OV {

namespace {

// Bit tested in a user's state; without it addUser() refuses a tile to anyone but the teacher.
constexpr uint kStateStage = 2;

QPushButton *scrollButton(const char *name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->hide();
    return b;
}

// Notches of a wheel delta, halves rounded upwards (0.5 -> 1, -0.5 -> 0).
int notches(int delta)
{
    return int(std::floor(double(delta) / 120.0 + 0.5));
}

} // namespace

CameraView::CameraView(QWidget *parent, CameraContext *context)
    : QFrame(parent)
    , m_context(CameraContext::orDefault(context))
{
    setObjectName(QStringLiteral("CameraView"));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("CameraViewScrollArea"));
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *box = new QBoxLayout(QBoxLayout::LeftToRight, this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_scroll);
    m_content = new QFrame;
    m_content->setObjectName(QStringLiteral("CameraViewScrollWidget"));
    m_layout = new CameraViewLayout(m_content, m_context);
    m_scroll->setContentsMargins(0, 0, 0, 0);
    // The scroll area takes ownership of the parentless m_content here. Qt wants the content's
    // layout installed before this call, so m_layout is created first.
    m_scroll->setWidget(m_content);
    m_scroll->setWidgetResizable(true);

    // The buttons are children of the strip but not in its box layout, so they float over the
    // scroll area and updateScrollButtons() has to place them by hand.
    m_left = scrollButton("LeftScrollBtn", this);
    m_right = scrollButton("RightScrollBtn", this);
    m_up = scrollButton("UpScrollBtn", this);
    m_down = scrollButton("DownScrollBtn", this);
    connect(m_left, &QPushButton::clicked, this, &CameraView::OnClickLeftScrollBtn);
    connect(m_right, &QPushButton::clicked, this, &CameraView::OnClickRightScrollBtn);
    connect(m_up, &QPushButton::clicked, this, &CameraView::OnClickUpScrollBtn);
    connect(m_down, &QPushButton::clicked, this, &CameraView::OnClickDownScrollBtn);

    if (ZoneFrameWrapper *room = m_context->room()) {
        connect(room, &ZoneFrameWrapper::signal_on_local_user_add, this, &CameraView::onUserAdded);
        connect(room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &CameraView::onUserAdded);
        connect(room, &ZoneFrameWrapper::signal_on_del_user, this, &CameraView::OnUserLeave);
        connect(room, &ZoneFrameWrapper::signal_on_user_stage_state_change, this,
                &CameraView::OnUserStageStateChange);
        connect(room, &ZoneFrameWrapper::signal_user_praised, this, &CameraView::OnUserPraised);
    }

    QScreen *screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
    // A column taller than this scrolls instead of growing. With 1080 pixels available, or with no
    // screen at all, the cap is 930.
    m_maxStripHeight = (screen ? screen->availableGeometry().height() : 1080) - 150;
    const int S = cameraScreenWidth(window());
    // Button sizes scale from a 1920-wide design. Multiplying before dividing keeps the integer
    // result from collapsing to 0: S = 1280 gives 1280 * 24 / 1920 = 16 by 40.
    m_left->setFixedSize(S * 24 / 1920, S * 60 / 1920);
    m_right->setFixedSize(S * 24 / 1920, S * 60 / 1920);
    m_up->setFixedSize(S * 60 / 1920, S * 24 / 1920);
    m_down->setFixedSize(S * 60 / 1920, S * 24 / 1920);

    // Needs m_layout and m_content in place, and adjustStripSize() ends by moving the four
    // buttons, so both calls come last.
    InitUsers();
    adjustStripSize();
}

CameraView::~CameraView() = default;

void CameraView::onUserAdded(RoomWire::UserInfo user)
{
    addUser(user);
}

void CameraView::InitUsers()
{
    // The main speaker's tile takes the first position before any teacher is known. addUser()
    // later binds a teacher to this tile instead of creating another, and without a room frame it
    // is the only tile made here.
    PeerView *main = createPeerView(true);
    m_layout->insertPeerViewWidget(0, main);
    m_context->peerViews()->addMainSpeakerPlaceholder(main);
    main->show();
    RoomWire::IZoneFrame *frame = m_context->room() ? m_context->room()->zoneFrame() : nullptr;
    if (!frame)
        return;
    RoomWire::UserInfo me;
    // Zero means success for both queries. The local user goes in before the remote ones, so when
    // on stage its tile precedes theirs; the remote users follow in ascending key order of the
    // map.
    if (frame->localUser(me) == 0) {
        addUser(me);
        qInfo() << "CameraView, add local user: " << me.uid;
    }
    std::map<unsigned, RoomWire::UserInfo> others;
    if (frame->remoteUsers(others) == 0) {
        for (const auto &entry : others) {
            addUser(entry.second);
            qInfo() << "CameraView, add remote user: " << entry.first;
        }
    }
}

// Returns true only when the user has just been given a tile. A user who already has one is
// refused, so an add signal for somebody InitUsers() has handled does no harm. The teacher needs
// no stage bit, everybody else does.
bool CameraView::addUser(const RoomWire::UserInfo &user)
{
    PeerViewManager *manager = m_context->peerViews();
    if (manager->hasPeerView(user.uid))
        return false;
    PeerView *tile = nullptr;
    if (user.identity == RoomWire::kIdentityTeacher) {
        tile = manager->bindMainSpeaker(user);
        if (!tile)
            return false;
        // If the main speaker's tile left the strip before a teacher was bound, its placeholder is
        // filed under uid 0. It must move to the real uid, or later lookups by tile->uid() would
        // miss it.
        m_layout->rekeyPlaceholder(user.uid);
    } else {
        if (!(user.state & kStateStage))
            return false;
        tile = createPeerView(false);
        tile->setUserInfo(user);
        m_layout->addPeerViewWidget(tile);
        manager->addPeerView(user.uid, tile);
    }
    tile->show();
    // Reads the manager's tile count, so it has to follow the registration above.
    adjustStripSize();
    // A praise limit of 0 means praising is off: the button is hidden and no count is set.
    if (PeerPraiseView::praiseLimit() == 0) {
        tile->setPraiseButtonVisible(false);
        return true;
    }
    tile->setPraiseButtonVisible(true);
    // m_praiseCounts keeps its entries when a tile is removed, so a user who returns to the stage
    // shows the earlier count again.
    tile->setPraiseCount(m_praiseCounts.value(user.uid, 0));
    return true;
}

// Creates and wires a tile but neither shows it, puts it in the layout nor registers it; the
// caller does all three. The index from nextIndex() is the sort key by which the layout later
// finds the tile's place in the row.
PeerView *CameraView::createPeerView(bool mainSpeaker)
{
    auto *tile = new PeerView(mainSpeaker, m_context->peerViews()->nextIndex(),
                              m_orientation, m_content, m_context);
    connect(tile, &PeerView::signal_dragged, this, &CameraView::OnPeerViewDragged);
    connect(tile, &PeerView::signal_restorePos, this, &CameraView::OnRestorePeerView);
    connect(tile, &PeerView::signal_readyForRaise, this, &CameraView::OnPeerViewReadyToRaise);
    connect(tile, &PeerView::signal_raiseDone, this, &CameraView::OnPeerViewRaiseDone);
    connect(tile, &PeerView::signal_fallDone, this, &CameraView::OnPeerViewFallDone);
    connect(tile, &PeerView::signal_directMove, this, &CameraView::OnPeerViewDirectMove);
    connect(tile, &PeerView::removed, this, &CameraView::OnPeerViewRemoved);
    connect(tile, &MoveableWidget::moveToBoudingUpper, this, &CameraView::showPlaceHolderBorder);
    connect(tile, &MoveableWidget::moveToBoudingLower, this, &CameraView::hidePlaceHolderBorder);
    return tile;
}

// Sizes the content from the tile count, then the strip from the content. For three tiles of 160
// by 90, a row gives content of 510 by 100 and a strip 100 high; a column gives e = 3 * 95 + 5 =
// 290.
void CameraView::adjustStripSize()
{
    const QSize tile = PeerView::stripTileSize(window());
    const int w = tile.width();
    const int h = tile.height();
    const int n = m_context->peerViews()->peerViewCount();
    if (m_orientation == 0) {
        setFixedHeight(h + 10);
        // The scroll area widens the content to its viewport; the minimum keeps the row.
        m_content->setMinimumSize(n * (w + 10), h + 10);
        m_content->resize(n * (w + 10), h + 10);
    } else {
        const int e = n * (h + 5) + 5;
        m_content->setMinimumSize(w + 10, e);
        // Past the cap the strip stops growing while the content keeps its minimum height e, and
        // the difference is what can be scrolled.
        if (m_maxStripHeight < e) {
            resize(w + 10, m_maxStripHeight);
            setFixedHeight(m_maxStripHeight);
        } else {
            resize(w + 10, e);
            setFixedHeight(e);
        }
    }
    updateScrollButtons();
}

void CameraView::updateScrollButtons()
{
    const int W = width();
    const int H = height();
    m_left->move(15, (H - m_left->height()) / 2);
    m_right->move(W - m_right->width() - 15, (H - m_right->height()) / 2);
    m_up->move((W - m_up->width()) / 2, 15);
    m_down->move((W - m_down->width()) / 2, H - m_down->height() - 15);
    const QSize tile = PeerView::stripTileSize(window());
    const int n = m_context->peerViews()->peerViewCount();
    if (m_orientation != 0) {
        // The same column length as in adjustStripSize(), so the buttons appear exactly when the
        // height was capped.
        const bool scroll = m_maxStripHeight < n * (tile.height() + 5) + 5;
        m_up->setVisible(scroll);
        m_down->setVisible(scroll);
        m_left->hide();
        m_right->hide();
    } else {
        // Four tiles of width 160 come to 4 * 165 = 660, so the side buttons show once the strip
        // is 660 wide or narrower.
        const bool scroll = n * (tile.width() + 5) >= W;
        m_left->setVisible(scroll);
        m_right->setVisible(scroll);
        m_up->hide();
        m_down->hide();
    }
    if (m_left->isVisible())
        m_left->raise();
    if (m_right->isVisible())
        m_right->raise();
}

// Zero is a row and any other value a column. The collaborators use their own codes: the layout
// takes 2 for a column and the manager takes 1. m_orientation is stored first and is also what
// tiles created later receive.
void CameraView::setOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    if (orientation != 0) {
        m_layout->setDirection(2);
        m_context->peerViews()->setOrientation(1, width());
    } else {
        m_layout->setDirection(0);
        m_context->peerViews()->setOrientation(0, height() + 26);
    }
}

int CameraView::stripWidth() const
{
    return PeerView::stripTileSize(window()).width() + 10;
}

QVector<unsigned int> CameraView::uidOrder() const
{
    return m_layout->uidOrder();
}

// A departing teacher is only unbound through the manager, while others have their tile removed.
// The layout is not touched here; OnPeerViewRemoved() takes care of it.
void CameraView::OnUserLeave(RoomWire::UserInfo user_info)
{
    PeerViewManager *manager = m_context->peerViews();
    if (user_info.identity == RoomWire::kIdentityTeacher)
        manager->unbindMainSpeaker(user_info.uid);
    else
        manager->removePeerView(user_info.uid);
}

// The signal carries only a uid, so the full record is fetched from the room, and an unknown user
// is ignored. addUser() tests the stage bit of that record again, so the record must already show
// the change when set is true.
void CameraView::OnUserStageStateChange(uint uid, bool set)
{
    RoomWire::UserInfo user;
    if (!m_context->room() || !m_context->room()->findUser(uid, user)
        || user.identity == RoomWire::kIdentityTeacher)
        return;
    if (set)
        addUser(user);
    else
        m_context->peerViews()->removePeerView(uid);
}

void CameraView::OnUserPraised(uint32_t uid)
{
    qInfo() << " CameraView::OnUserPraised.uid=" << uid;
    if (PeerView *tile = m_context->peerViews()->peerView(uid))
        tile->setPraised();
    // Counted even when the user has no tile; a uid seen for the first time starts from 0 and
    // becomes 1.
    const int count = ++m_praiseCounts[uid];
    emit signal_userPraisedChanged(int(uid), count);
    PeerPraiseView::increasePraiseCount();
}

// Replaces the local counts with those of the reply, so a uid the reply leaves out reads as 0 from
// praiseCountOf().
void CameraView::applyPraiseData(const GetPraiseResponse &reply)
{
    m_praiseCounts.clear();
    int given = 0;
    PeerViewManager *manager = m_context->peerViews();
    for (const GetPraiseResponse::PraiseData &entry : reply.praises) {
        // Counts arrive unsigned; a count past int's range is not a count.
        const int count = entry.praise > quint32(INT_MAX) ? 0 : int(entry.praise);
        if (PeerView *tile = manager->peerView(entry.uid)) {
            tile->setPraiseCount(count);
            tile->setPraiseButtonVisible(reply.total != 0);
        }
        // A uid listed twice keeps its last count, and the earlier one is taken out of the sum: 3
        // followed by 5 gives 3 - 3 + 5 = 5, not 8.
        if (m_praiseCounts.contains(entry.uid))
            given -= m_praiseCounts.value(entry.uid);
        m_praiseCounts.insert(entry.uid, count);
        given += count;
    }
    PeerPraiseView::setPraiseLimit(qMax(0, reply.total));
    PeerPraiseView::setPraiseCount(given);
}

// The four button handlers jump straight to an end of the scroll range; finer movement is left to
// wheelEvent().
void CameraView::OnClickLeftScrollBtn()
{
    m_scroll->horizontalScrollBar()->setValue(0);
}

void CameraView::OnClickRightScrollBtn()
{
    m_scroll->horizontalScrollBar()->setValue(m_scroll->horizontalScrollBar()->maximum());
}

void CameraView::OnClickUpScrollBtn()
{
    m_scroll->verticalScrollBar()->setValue(0);
}

void CameraView::OnClickDownScrollBtn()
{
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

// Dragging signals for a tile that is already out, still below the bounding line or not in the row
// are ignored, so the swap happens once per departure.
void CameraView::OnPeerViewDragged(PeerView *peerView)
{
    if (!peerView || peerView->location() != PeerView::InStrip || !peerView->isAboveBoundingLine())
        return;
    if (!m_layout->contains(peerView))
        return;
    // The swap comes before detaching because the placeholder is measured through tile->window(),
    // which should still be the window holding the strip.
    m_layout->replaceWithPlaceholder(peerView);
    peerView->detachToTopLevel();
}

void CameraView::OnRestorePeerView(PeerView *peer_view)
{
    if (!peer_view)
        return;
    qInfo() << "CameraView::OnRestorePeerView :" << peer_view->uid();
    m_layout->restorePeerView(peer_view);
}

// Gives the returning tile its landing rectangle in the coordinates of the strip's parent. A
// placeholder at (340, 5) in content scrolled by 100 maps to (240, 5) in the strip, and to (240,
// 45) in the parent if the strip sits at (0, 40). Without a placeholder the content's origin is
// used.
void CameraView::OnPeerViewReadyToRaise(PeerView *peerView)
{
    if (!peerView)
        return;
    if (m_orientation == 0)
        peerView->detachToTopLevel();
    QPoint pos = m_layout->placeholderPos(peerView->uid());
    pos = m_content->mapTo(this, pos);
    if (parentWidget())
        pos = mapToParent(pos);
    peerView->setRaiseTarget(QRect(pos, PeerView::stripTileSize(window())));
}

void CameraView::OnPeerViewRaiseDone(PeerView *peerView)
{
    if (!peerView)
        return;
    qInfo() << "CameraView::OnPeerViewRaiseDone :" << peerView->uid();
    m_layout->addPeerViewToPlaceholder(peerView);
}

void CameraView::OnPeerViewFallDone(PeerView *peerView)
{
    if (!peerView)
        return;
    qInfo() << "CameraView::OnPeerViewFallDone :" << peerView->uid();
    emit signal_peerViewForward(peerView);
}

// Makes the same swap as a drag but without its location checks. A tile that is already out keeps
// its existing placeholder, and listeners are told only after the tile has been detached.
void CameraView::OnPeerViewDirectMove(PeerView *peerView, QRect geometry)
{
    if (!peerView)
        return;
    qInfo() << "CameraView::OnPeerViewDirectMove :" << peerView->uid();
    m_layout->replaceWithPlaceholder(peerView);
    peerView->detachToTopLevel();
    emit signal_peerViewDirectMove(peerView, geometry);
}

// Works only as a slot, since sender() identifies the tile. The tile may be in the row or away
// with a placeholder standing in, so both are cleared; the strip is resized only in the first
// case.
void CameraView::OnPeerViewRemoved()
{
    auto *tile = qobject_cast<PeerView *>(sender());
    if (!tile)
        return;
    qInfo() << "CameraView::OnPeerViewRemoved :" << tile->uid();
    if (m_layout->removePeerViewWidget(tile))
        adjustStripSize();
    m_layout->removePlaceholder(tile->uid());
}

// The border is drawn on the placeholder, which is found by the uid of the tile that sent the
// signal. Nothing happens if that tile has none.
void CameraView::showPlaceHolderBorder()
{
    if (auto *tile = qobject_cast<PeerView *>(sender()))
        m_layout->showPlaceHolderBorder(tile->uid());
}

void CameraView::hidePlaceHolderBorder()
{
    if (auto *tile = qobject_cast<PeerView *>(sender()))
        m_layout->hidePlaceHolderBorder(tile->uid());
}

bool CameraView::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        qDebug() << "CameraView::ParentChange";
        m_layout->reparentFunctionBars();
    }
    return QFrame::event(event);
}

// Button positions and the centring gap both depend on the width, so both are recomputed on each
// resize.
void CameraView::resizeEvent(QResizeEvent *event)
{
    updateScrollButtons();
    m_layout->updateLeadingSpace();
    QFrame::resizeEvent(event);
}

// Wheel movement scrolls a row sideways, 50 pixels a notch. A delta of 240 is two notches and
// lowers the bar's value by 100; the bar clamps at its ends. Accepting the event keeps it from
// reaching the parent.
void CameraView::wheelEvent(QWheelEvent *event)
{
    const int steps = notches(event->angleDelta().y());
    QScrollBar *bar = m_orientation != 0 ? m_scroll->verticalScrollBar()
                                         : m_scroll->horizontalScrollBar();
    bar->setValue(bar->value() - steps * 50);
    event->accept();
}

// Both buttons occupy the same 24 by 24 spot and swap visibility on each click, starting with the
// hide button. Listeners receive the signal before the swap.
VideoHideBtn::VideoHideBtn(QWidget *parent)
    : QFrame(parent)
{
    setFixedSize(24, 24);
    m_hide = new QPushButton(this);
    m_hide->setObjectName(QStringLiteral("VideoHideBtn"));
    m_hide->setToolTip(cameraText("IDS_HIDE_HEAD"));
    m_hide->setFixedSize(24, 24);
    m_show = new QPushButton(this);
    m_show->setObjectName(QStringLiteral("VideoShowBtn"));
    m_show->setToolTip(cameraText("IDS_DISPLAY_HEAD"));
    m_show->setFixedSize(24, 24);
    m_show->hide();
    connect(m_hide, &QPushButton::clicked, this, [this] {
        emit signal_hideClicked(true);
        m_hide->hide();
        m_show->show();
    });
    connect(m_show, &QPushButton::clicked, this, [this] {
        emit signal_hideClicked(false);
        m_show->hide();
        m_hide->show();
    });
}

} // namespace OV
