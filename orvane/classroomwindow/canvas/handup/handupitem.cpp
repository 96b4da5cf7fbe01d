/*
 * Runs the life of one raised-hand row: shown, faded in, held, faded out, closed. The row does not
 * start its fades itself; it sets the kind, emits applyStartShow or applyStartHide, and goes on
 * once start() has been called on its animations and they report the end. The end of the fade-in
 * starts the hold timer, whose timeout asks for the fade-out, whose end closes and thereby deletes
 * the row. Meanwhile microphone changes keep the button up to date.
 */
#include "orvane/classroomwindow/canvas/handup/handupitem.h"

#include "base/locale.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace OV {

namespace {

// Matched by object name, so the name set in the constructor must stay "HandupItem" or the row
// loses its background. The name also keeps the rule off child widgets.
const QString kRowStyle = QStringLiteral(
    "QFrame#HandupItem{background-color:rgba(0,0,0,0.7);border:none;border-radius:4px;}");
const QString kHoveredRowStyle = QStringLiteral(
    "QFrame#HandupItem{background-color:rgba(0,0,0,0.8);border:none;border-radius:4px;}");

} // namespace

// --- animations ----------------------------------------------------------------------------

HandupItemAnimations::HandupItemAnimations(HandupItem *row, QGraphicsOpacityEffect *effect,
                                           int durationMs)
    : QObject(row)
    , m_row(row)
{
    // Animating the maximum height squeezes the row, because its minimum height is 0.
    m_height = new QPropertyAnimation(row, "maximumHeight", this);
    m_height->setDuration(durationMs);
    m_opacity = new QPropertyAnimation(effect, "opacity", this);
    m_opacity->setDuration(durationMs);
    m_group = new QParallelAnimationGroup(this);
    m_group->addAnimation(m_opacity);
    m_group->addAnimation(m_height);
}

HandupItemAnimations::~HandupItemAnimations() = default;

// The kind must be set before this call; it stays as it was until setKind changes it.
void HandupItemAnimations::start()
{
    if (m_kind == Show)
        startShowAnimation();
    else
        startHideAnimation();
}

// Brings the group to a known state before either fade, even if one is still running.
void HandupItemAnimations::prepare()
{
    if (m_group->state() != QAbstractAnimation::Stopped)
        m_group->stop();
    // Each start connects finished anew. Without this, the end of a fade-out would also emit
    // showAnimationFinished and start the hold timer again.
    disconnect(m_group, &QAbstractAnimation::finished, this, nullptr);
    // An interrupted fade-out may have left the row lower than its full height.
    m_row->setMaximumHeight(HandupItem::kHeight);
    m_row->setMinimumHeight(0);
}

void HandupItemAnimations::startShowAnimation()
{
    qInfo() << "startShowAnimation";
    prepare();
    connect(m_group, &QAbstractAnimation::finished, this, &HandupItemAnimations::showAnimationFinished);
    m_opacity->setStartValue(0.0);
    m_opacity->setEndValue(1.0);
    // The row opens at full height; only its opacity changes.
    if (m_group->indexOfAnimation(m_height) >= 0) {
        // Taking the animation out of the group also ends the group's ownership, so it is given
        // back to this object and can be added again for the fade-out.
        m_group->removeAnimation(m_height);
        m_height->setParent(this);
    }
    m_group->start();
}

void HandupItemAnimations::startHideAnimation()
{
    qInfo() << "startHideAnimation";
    prepare();
    connect(m_group, &QAbstractAnimation::finished, this, &HandupItemAnimations::hideAnimationFinished);
    // Height and opacity run side by side: halfway through, the row is 16 high with opacity 0.5.
    m_height->setStartValue(HandupItem::kHeight);
    m_height->setEndValue(0);
    m_opacity->setStartValue(1.0);
    m_opacity->setEndValue(0.0);
    // The earlier fade-in took the height animation out. A fade-out without one before it finds it
    // still in the group.
    if (m_group->indexOfAnimation(m_height) < 0)
        m_group->addAnimation(m_height);
    m_group->start();
}

// --- row -----------------------------------------------------------------------------------

HandupItem::HandupItem(const RoomWire::UserInfo &user, QWidget *parent, ZoneFrameWrapper *room,
                       HandupRowTiming timing)
    : QFrame(parent)
    , m_user(user)
    , m_room(room ? room : ZoneFrameWrapper::instance())
    , m_timing(timing)
{
    setObjectName(QStringLiteral("HandupItem"));
    // The close() at the end of the fade-out is what frees the row.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(kRowStyle);

    // A name from the room is plain text, cut to fit.
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("HandupItemNameLabel"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFixedWidth(kNameWidth);
    m_name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QString name = QString::fromStdString(user.name);
    // The label shows the cut name, the tooltip the full one. Tooltips detect rich text by
    // themselves, so the name is escaped there to show markup as typed.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, kNameWidth));
    m_name->setToolTip(name.toHtmlEscaped());

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("HandupItemIcon"));
    m_icon->setFixedSize(16, 16);

    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("HandupItemActionBtn"));
    m_button->setFixedSize(65, kHeight);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_button->setFocusPolicy(Qt::NoFocus);
    connect(m_button, &QPushButton::clicked, this, &HandupItem::OnClickSpeak);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    layout->addWidget(m_name, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    layout->addWidget(m_icon, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addStretch();
    // The fixed parts take 10 + 55 + 10 + 16 + 10 + 65 = 166 of the 170; the stretch gets the
    // other 4.
    setFixedWidth(kWidth);
    setMinimumHeight(0);
    setMaximumHeight(kHeight);

    auto *effect = new QGraphicsOpacityEffect(this);
    // Keeps the row invisible from its first paint until the fade-in runs. The row owns the
    // effect.
    effect->setOpacity(0);
    setGraphicsEffect(effect);

    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, &HandupItem::onHoldTimeout);

    m_animations = new HandupItemAnimations(this, effect, timing.animationMs);
    connect(m_animations, &HandupItemAnimations::showAnimationFinished, this, &HandupItem::onShowAnimationFinished);
    connect(m_animations, &HandupItemAnimations::hideAnimationFinished, this, &HandupItem::onHideAnimationFinished);
    updateButton();
}

HandupItem::~HandupItem() = default;

bool HandupItem::isHolding() const
{
    return m_holdTimer->isActive();
}

// Qt gives 0 for a timer that is overdue but has not fired yet.
int HandupItem::holdRemainingMs() const
{
    return m_holdTimer->remainingTime();
}

void HandupItem::updateButton()
{
    // Only the microphone decides: a student who speaks needs no invitation.
    const bool speaking = m_user.state & RoomWire::kStateMic;
    m_button->setText(Locale::instance().GetStringFromID(
        speaking ? QStringLiteral("IDS_ALREADY_SPEAK") : QStringLiteral("IDS_GO_ON_STAGE_AND_SPEAK")));
    m_button->setEnabled(!speaking);
}

// Changes only the microphone bit in the row's own copy of the user, then redraws the button from
// it.
void HandupItem::OnUserMicStateChange(bool set)
{
    if (set)
        m_user.state |= RoomWire::kStateMic;
    else
        m_user.state &= ~uint(RoomWire::kStateMic);
    updateButton();
}

// The button does not depend on the stage bit, so its look stays the same; the bit is kept for
// readers of userInfo().
void HandupItem::OnUserStageStateChange(bool set)
{
    if (set)
        m_user.state |= RoomWire::kStateStage;
    else
        m_user.state &= ~uint(RoomWire::kStateStage);
    updateButton();
}

// Neither the stored state nor the button changes here; that happens when the state slots are
// called. The hook is optional and runs after the stage call.
void HandupItem::OnClickSpeak()
{
    m_room->setUserStage(m_user.uid, true, m_room->isAutoMicOnStage());
    if (m_fallHook)
        m_fallHook(m_user.uid);
}

void HandupItem::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    qInfo() << "applyShowAnimation";
    // Set before the signal, as a directly connected receiver may call start() while it is being
    // emitted. onHoldTimeout keeps the same order.
    m_animations->setKind(HandupItemAnimations::Show);
    emit applyStartShow(this);
}

void HandupItem::onShowAnimationFinished()
{
    emit animationFinished(this);
    // The hold counts from the end of the fade-in. With the default timing and fades started at
    // once, a row lasts 200 + 3000 + 200 = 3400 ms.
    m_holdTimer->start(m_timing.holdMs);
}

void HandupItem::onHoldTimeout()
{
    qInfo() << "applyHideAnimation";
    m_animations->setKind(HandupItemAnimations::Hide);
    emit applyStartHide(this);
}

void HandupItem::onHideAnimationFinished()
{
    // Emitted before close(), so receivers still get a living row; they must not keep the pointer,
    // since closing deletes it.
    emit animationFinished(this);
    close();
}

// Hovering only darkens the background; the hold timer runs on.
void HandupItem::enterEvent(QEvent *event)
{
    setStyleSheet(kHoveredRowStyle);
    QFrame::enterEvent(event);
}

void HandupItem::leaveEvent(QEvent *event)
{
    setStyleSheet(kRowStyle);
    QFrame::leaveEvent(event);
}

} // namespace OV
