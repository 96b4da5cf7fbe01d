/*
 * Shows raised hands as a column of rows and plays the rows' fades through a queue. A hand enters
 * by OnUserHandup or addHandup and ends in addUser, which makes the row and connects its fade
 * requests to the sequence. Entering the list with the mouse stops the clear timer and puts the
 * sequence on hold; leaving starts the timer, whose timeout clears the list and lifts the hold.
 * Cleared rows are deleted later, so onRowDestroyed is where an emptied list closes.
 */
#include "orvane/classroomwindow/canvas/handup/handupview.h"

#include "orvane/common/room/zoneframewrapper.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace OV {

// --- sequence ------------------------------------------------------------------------------

HandupItemAnimationsSequence::HandupItemAnimationsSequence(QObject *parent)
    : QObject(parent)
{
}

HandupItemAnimationsSequence::~HandupItemAnimationsSequence() = default;

void HandupItemAnimationsSequence::enqueue(HandupItem *row)
{
    if (!row)
        return;
    const auto waitsForHide = [](HandupItem *r) {
        return r->animations()->kind() == HandupItemAnimations::Hide;
    };
    // This must be worked out before the row is appended, or the queue would never look empty. On
    // hold, a fade-in may start at once if only fade-outs are queued: with A and B waiting to
    // hide, C shows immediately, but D, asked for while C still plays, waits for C.
    const bool playable = m_hold ? !waitsForHide(row) && std::all_of(m_queue.begin(), m_queue.end(), waitsForHide)
                                 : m_queue.isEmpty();
    // A row already queued keeps its place and its connections; connecting twice would report one
    // finished fade twice.
    if (!m_known.contains(row)) {
        m_queue.append(row);
        m_known.insert(row, connect(row, &QObject::destroyed, this, [this, row] { forget(row); }));
        connect(row, &HandupItem::animationFinished, this, &HandupItemAnimationsSequence::onItemPlayFinished);
    }
    if (playable)
        playNext();
}

void HandupItemAnimationsSequence::playNext()
{
    // Off hold this is simply the head of the queue. On hold the fade-outs are skipped but stay
    // queued in their old order.
    for (HandupItem *row : qAsConst(m_queue)) {
        if (!m_hold || row->animations()->kind() == HandupItemAnimations::Show) {
            row->animations()->start();
            return;
        }
    }
}

void HandupItemAnimationsSequence::forget(HandupItem *row)
{
    m_queue.removeAll(row);
    const auto it = m_known.find(row);
    if (it == m_known.end())
        return;
    disconnect(it.value());
    disconnect(row, &HandupItem::animationFinished, this, &HandupItemAnimationsSequence::onItemPlayFinished);
    m_known.erase(it);
}

void HandupItemAnimationsSequence::onItemPlayFinished(HandupItem *row)
{
    // On hold the row that played need not be the head, since fade-outs before it were skipped, so
    // the finished row itself is removed. Off hold the head is the one that was started.
    if (m_hold) {
        forget(row);
    } else {
        if (m_queue.isEmpty())
            return;
        forget(m_queue.first());
    }
    playNext();
}

void HandupItemAnimationsSequence::setHovered()
{
    m_hold = true;
}

void HandupItemAnimationsSequence::reset()
{
    // The keys are copied first because forget erases from m_known while the loop runs.
    const QList<HandupItem *> rows = m_known.keys();
    for (HandupItem *row : rows)
        forget(row);
    m_queue.clear();
    m_hold = false;
}

// --- list ----------------------------------------------------------------------------------

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, bool pointing)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    button->setFocusPolicy(Qt::NoFocus);
    if (pointing)
        button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

HandupView::HandupView(QWidget *parent, ZoneFrameWrapper *room)
    : QFrame(parent)
    , m_room(room ? room : ZoneFrameWrapper::instance())
{
    setObjectName(QStringLiteral("HandupView"));
    qRegisterMetaType<HandupItem *>("HandupItem*");

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("HandupItemScrollArea"));
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Asked for one row more than the visible six, heightFor gives the full list height, six rows
    // and five gaps. m_dropDown is still null here, which heightFor has to allow for.
    m_scroll->setMinimumHeight(heightFor(kShownRows + 1));
    m_list = new QFrame;
    m_list->setObjectName(QStringLiteral("HandupItemList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(kRowGap);
    // The stretch stays the last item: it pushes the rows to the top, and addUser inserts just
    // before it.
    m_listLayout->addStretch();
    m_scroll->setWidget(m_list);

    m_dropDown = makeButton(this, "HandupViewDropDownBtn", false);
    m_dropDown->setCheckable(true);
    m_dropDown->setFixedSize(50, HandupItem::kHeight);
    m_dropDown->hide();
    m_up = makeButton(this, "HandupViewScrollUpBtn", true);
    m_up->setFixedSize(16, 16);
    m_up->hide();
    m_down = makeButton(this, "HandupViewScrollDownBtn", true);
    m_down->setFixedSize(16, 16);
    m_down->hide();

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(0);
    column->addWidget(m_dropDown);
    column->addSpacing(5);
    column->addWidget(m_up, 0, Qt::AlignTop);
    column->addStretch();
    column->addWidget(m_down);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_scroll);
    layout->addLayout(column);

    m_sequence = new HandupItemAnimationsSequence(this);
    m_clearTimer = new QTimer(this);
    m_clearTimer->setSingleShot(true);
    connect(m_clearTimer, &QTimer::timeout, this, &HandupView::clearAll);

    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &HandupView::OnScrollBarValueChanged);
    connect(bar, &QScrollBar::rangeChanged, this, &HandupView::OnScrollBarRangeChanged);
    connect(m_up, &QPushButton::clicked, this, &HandupView::onScrollUpBtnClicked);
    connect(m_down, &QPushButton::clicked, this, &HandupView::onScrollDownBtnClicked);
    connect(m_dropDown, &QPushButton::clicked, this, &HandupView::resizeOnDropDownBtnClicked);

    resize(HandupItem::kWidth + 50 + 10, HandupItem::kHeight);
}

HandupView::~HandupView()
{
    // Rows, also those waiting for deletion, die with the list; their removal must not run
    // into a list being destroyed.
    for (HandupItem *row : m_list->findChildren<HandupItem *>())
        disconnect(row, nullptr, this, nullptr);
}

int HandupView::heightFor(int rows) const
{
    const int h = HandupItem::kHeight;
    if (rows <= 0)
        return h;
    // The opened drop-down has a fixed height whatever the count: 15 rows and 14 gaps of 6, so 84
    // pixels more than the rows themselves.
    if (m_dropDown && m_dropDown->isChecked())
        return kDropDownRows * h + (kDropDownRows - 1) * kRowGap;
    // Three rows give 3 * (h + 6) - 6, that is 3h + 12: a gap between rows but none after the
    // last.
    if (rows <= kShownRows)
        return rows * (h + kRowGap) - kRowGap;
    return kShownRows * h + (kShownRows - 1) * kRowGap;
}

QList<HandupItem *> HandupView::rowsInOrder() const
{
    QList<HandupItem *> out;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        // The stretch has no widget, so the cast gives null and it is left out.
        if (auto *row = qobject_cast<HandupItem *>(m_listLayout->itemAt(i)->widget()))
            out << row;
    }
    return out;
}

bool HandupView::isClearPending() const
{
    return m_clearTimer->isActive();
}

void HandupView::OnUserHandup(uint uid)
{
    if (!m_room->isLocalTeacher())
        return;
    RoomWire::UserInfo user;
    if (!m_room->findUser(uid, user)) {
        qWarning() << "HandupView::OnUserHandup, the room knows no user" << uid;
        return;
    }
    addHandup(user);
    if (isHidden())
        show();
}

void HandupView::addHandup(const RoomWire::UserInfo &user)
{
    // A hand raised in the second after the mouse left starts a fresh list.
    if (m_clearTimer->isActive()) {
        clearAll();
        m_clearTimer->stop();
    }
    addUser(user);
}

void HandupView::addUser(const RoomWire::UserInfo &user)
{
    if (m_rows.contains(user.uid))
        return;
    auto *row = new HandupItem(user, m_list, m_room, m_timing.row);
    row->setTileFallHook(m_fallHook);
    // Position count - 1 is just above the stretch, so the newest hand lands at the bottom.
    m_listLayout->insertWidget(m_listLayout->count() - 1, row);
    m_rows.insert(user.uid, row);
    connect(row, &HandupItem::applyStartShow, this, &HandupView::onItemApplyAnimation);
    connect(row, &HandupItem::applyStartHide, this, &HandupView::onItemApplyAnimation);
    const uint uid = user.uid;
    // The uid is captured because a row being destroyed can no longer be asked for it; the pointer
    // passed along is only good for comparing.
    connect(row, &QObject::destroyed, this, [this, uid](QObject *gone) { onRowDestroyed(uid, gone); });

    const int n = m_rows.size();
    resize(width(), heightFor(n));
    m_dropDown->setText(QString::number(n));
    m_dropDown->setVisible(n >= kDropDownFrom);
}

void HandupView::onRowDestroyed(uint uid, QObject *row)
{
    // The uid may belong to a newer row by now; a cleared row is no longer listed.
    if (m_rows.value(uid) == row)
        m_rows.remove(uid);
    if (m_rows.isEmpty()) {
        m_sequence->reset();
        close();
    }
}

void HandupView::OnUserMicStateChange(uint uid, bool set)
{
    if (HandupItem *r = m_rows.value(uid))
        r->OnUserMicStateChange(set);
}

void HandupView::OnUserStageStateChange(uint uid, bool set)
{
    if (HandupItem *r = m_rows.value(uid))
        r->OnUserStageStateChange(set);
}

void HandupView::onItemApplyAnimation(HandupItem *item)
{
    m_sequence->enqueue(item);
}

void HandupView::clearAll()
{
    // Cleared rows play nothing more; the list closes when the last of them is gone, unless
    // a new row came meanwhile.
    for (HandupItem *row : qAsConst(m_rows)) {
        disconnect(row, &HandupItem::applyStartShow, this, &HandupView::onItemApplyAnimation);
        disconnect(row, &HandupItem::applyStartHide, this, &HandupView::onItemApplyAnimation);
        row->hide();
        row->deleteLater();
    }
    // Emptied now and not when the rows die, so the same user can raise a hand again at once and
    // get a new row.
    m_rows.clear();
    m_sequence->reset();
}

void HandupView::updateScrollButtons()
{
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    const bool scrolls = bar->maximum() > bar->minimum();
    // At the top only the down button shows, at the bottom only the up button, in between both;
    // without overflow neither does.
    m_up->setVisible(scrolls && bar->value() > bar->minimum());
    m_down->setVisible(scrolls && bar->value() < bar->maximum());
}

void HandupView::OnScrollBarValueChanged(int)
{
    updateScrollButtons();
}

void HandupView::OnScrollBarRangeChanged(int, int)
{
    updateScrollButtons();
}

void HandupView::onScrollUpBtnClicked()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // One step is a row and its gap. The scroll bar clamps the value to its range, so no check is
    // needed at either end.
    bar->setValue(bar->value() - kScrollStep);
}

void HandupView::onScrollDownBtnClicked()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->value() + kScrollStep);
}

void HandupView::resizeOnDropDownBtnClicked()
{
    // The count is lifted to at least seven, so closing the drop-down gives the six-row height and
    // never a shorter one.
    resize(width(), heightFor(qMax(m_rows.size(), kShownRows + 1)));
}

void HandupView::enterEvent(QEvent *event)
{
    m_clearTimer->stop();
    m_sequence->setHovered();
    QFrame::enterEvent(event);
}

void HandupView::leaveEvent(QEvent *event)
{
    // The hold is not lifted here: waiting fade-outs stay put during the delay, and clearAll ends
    // the hold through reset.
    m_clearTimer->start(m_timing.clearMs);
    QFrame::leaveEvent(event);
}

void HandupView::closeEvent(QCloseEvent *event)
{
    if (m_dropDown->isChecked())
        m_dropDown->click();
    QFrame::closeEvent(event);
}

} // namespace OV
