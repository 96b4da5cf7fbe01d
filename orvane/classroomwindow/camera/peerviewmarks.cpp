// The tile's overlay: default avatar, name, marks and icons, level bar, status label.
#include "orvane/classroomwindow/camera/peerview.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/customroundedprogressbar.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/peerviewparts.h"
#include "orvane/classroomwindow/camera/camerastrings.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTimer>

namespace OV {

using namespace PeerViewParts;

// Builds the tile's parts once, on first need; a set m_overlay marks the work as done, so the
// accessors below may call this freely. What the setters recorded earlier (m_avatarShown,
// m_nameShown, m_micShown) is applied here, which lets those setters work on a tile without parts.
void PeerView::makeParts()
{
    if (m_overlay)
        return;
    m_avatar = new QFrame(this);
    m_avatar->setObjectName(QStringLiteral("PeerViewDefaultAvatar"));
    m_avatar->installEventFilter(this);
    m_avatar->setGeometry(rect());
    m_avatar->setVisible(m_avatarShown);
    // Only the main speaker's tile has one, made with the tile: shown until the teacher comes.
    if (m_mainSpeaker) {
        m_teacherLeave = new QFrame(this);
        m_teacherLeave->setObjectName(QStringLiteral("PeerTeacherLeaveAvatar"));
        m_teacherLeave->setGeometry(rect());
    }
    // New children start on top, so the avatar and the teacher-leave picture are pushed down
    // before the overlay is made above them.
    stackBottomParts();

    m_overlay = new QFrame(this);
    m_overlay->setMouseTracking(true);
    m_overlay->installEventFilter(this);
    m_overlay->resize(size());
    // Children made after their parent is shown stay hidden until shown themselves.
    m_overlay->show();

    m_nameLabel = new QLabel(m_overlay);
    shadowTileText(m_nameLabel);
    m_nameLabel->setObjectName(QStringLiteral("PeerViewNameLabel"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setFixedWidth(80);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nameLabel->hide();

    // Only the main speaker's tile is titled; a participant's tile has no title label at all.
    if (m_mainSpeaker) {
        m_titleLabel = new QLabel(this);
        shadowTileText(m_titleLabel);
        m_titleLabel->setObjectName(QStringLiteral("PeerTitleLabel"));
        m_titleLabel->setFixedSize(80, 15);
        m_titleLabel->setText(cameraText("IDS_MAIN_SPEAKER"));
        m_titleLabel->show();
    }

    // What the tile showed before its parts existed.
    if (m_nameShown) {
        elideName();
        m_nameLabel->show();
    }
    // -1, as hideAllMarks() leaves it, means that no microphone state is to be shown, so neither
    // icon is made. m_overlay is set by now, so showMicrophone() gets past its guard and the
    // nested makeParts() calls return at once.
    if (m_micShown >= 0)
        showMicrophone(m_micShown == 1);
    layoutMarks();
    stackTopParts();
    // These two are children of the tile, not of the overlay, and may be older than it. Without
    // the raise the new overlay would lie over them.
    for (QLabel *mark : {m_afkMark, m_deviceMark}) {
        if (mark && !mark->isHidden())
            mark->raise();
    }
}

void PeerView::showAvatar(bool on)
{
    // Recorded even without an avatar, since makeParts() reads it.
    m_avatarShown = on;
    if (m_avatar)
        m_avatar->setVisible(on);
}

void PeerView::showTeacherLeave(bool on)
{
    if (m_teacherLeave)
        m_teacherLeave->setVisible(on);
}

void PeerView::showName(bool on)
{
    m_nameShown = on;
    if (!m_nameLabel)
        return;
    if (on)
        elideName();
    m_nameLabel->setVisible(on);
}

// Blinks the hand from a timer of its own, which keeps its tick number in the "count" property. At
// 500 ms a tick, ticks 1 to 9 toggle the icon and tick 10 hides it, so the blinking ends after
// about 5 seconds.
void PeerView::startHandupBlink()
{
    auto *timer = new QTimer(this);
    timer->setInterval(500);
    timer->setProperty("count", 0);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        const int c = timer->property("count").toInt();
        if (c + 1 < 10) {
            PeerIconView *hand = mark(m_handupIcon, kHandupIconName);
            hand->setVisible(!hand->isVisible());
        } else {
            // An odd number of toggles on a visible tile leaves a hand that began hidden showing,
            // so the end hides it outright and does not toggle once more.
            showMark(m_handupIcon, kHandupIconName, false);
            timer->stop();
            // The timer is deleted only after control is back in the event loop, so the property
            // write below still has a live object.
            timer->deleteLater();
        }
        timer->setProperty("count", c + 1);
    });
    timer->start();
}

// A widget larger than the tile gets a negative offset and sticks out evenly: 84 px on an 80 px
// tile starts at -2.
void PeerView::centre(QWidget *w)
{
    w->move((width() - w->width()) / 2, (height() - w->height()) / 2);
}

// State 1 means away; other values mean present. The away mark takes the place of the device mark,
// which is why coming back has to work the device mark out again from the bits the registry keeps.
void PeerView::setAFKState(uint state)
{
    if (state == 1) {
        if (!m_afkMark) {
            m_afkMark = new QLabel(this);
            m_afkMark->setObjectName(QStringLiteral("PeerViewAFKIcon"));
            m_afkMark->setFixedSize(84, 29);
        }
        centre(m_afkMark);
        m_afkMark->show();
        m_afkMark->raise();
        if (m_deviceMark)
            m_deviceMark->hide();
        return;
    }
    // Without an away mark nothing has covered the device mark, so there is nothing to restore.
    if (!m_afkMark)
        return;
    // Must come before the device state is applied: applyDeviceMark() keeps its mark hidden while
    // the away mark is not.
    m_afkMark->hide();
    setDeviceAuthState(m_context->peerViews()->deviceAuthState(m_user.uid));
}

// Shrinks a mark to the width of a strip tile and keeps its proportions; it never enlarges one.
// With a strip 120 px wide, 150x28 becomes 120x22 (28 * 120 / 150, rounded down), while 104x28
// stays as it is. The test for a positive width also keeps the division from dividing by zero.
QSize PeerView::fittedMarkSize(QSize size) const
{
    if (!parentWidget())
        return size;
    const QSize strip = stripTileSize(parentWidget()->window());
    if (strip.width() < size.width() && size.width() > 0)
        return QSize(strip.width(), size.height() * strip.width() / size.width());
    return size;
}

void PeerView::applyDeviceMark(const QString &name, QSize size)
{
    if (!m_deviceMark)
        m_deviceMark = new QLabel(this);
    // The object name doubles as the record of which picture is set, so repeated calls with the
    // same state skip the sizing and restyling.
    if (m_deviceMark->objectName() != name) {
        const QSize fitted = fittedMarkSize(size);
        m_deviceMark->setObjectName(name);
        m_deviceMark->setFixedSize(fitted);
        // Qt does not match style sheet rules again when an object name changes; taking the style
        // off and putting it back makes the rule for the new name apply.
        m_deviceMark->style()->unpolish(m_deviceMark);
        m_deviceMark->style()->polish(m_deviceMark);
        centre(m_deviceMark);
    }
    // isHidden() asks about the mark's own flag. isVisible() would also be false while the whole
    // tile is hidden, and the away state would be missed.
    const bool away = m_afkMark && !m_afkMark->isHidden();
    m_deviceMark->setVisible(!away);
    if (!away)
        m_deviceMark->raise();
}

void PeerView::setDeviceAuthState(uint bits)
{
    if (bits == 0) {
        if (m_deviceMark)
            m_deviceMark->hide();
        return;
    }
    // Bit 1 stands for the microphone and bit 2 for the camera. Both together have a picture of
    // their own, so that case is tested first; the single-bit tests would catch it otherwise.
    if ((bits & 3) == 3)
        applyDeviceMark(QString::fromLatin1(kMicCameraUnAuthState), QSize(150, 28));
    else if (bits & 1)
        applyDeviceMark(QString::fromLatin1(kMicUnAuthState), QSize(104, 28));
    else if (bits & 2)
        applyDeviceMark(QString::fromLatin1(kCameraUnAuthState), QSize(104, 28));
}

// A negative team hides the icon, 0 is red and other values are blue. One slot serves both
// colours, so the icon is made without a name and gets it on each call.
void PeerView::setPKGroup(int team)
{
    if (team < 0) {
        showMark(m_teamIcon, nullptr, false);
    } else {
        PeerIconView *icon = mark(m_teamIcon, nullptr);
        icon->changeIconName(team == 0 ? QStringLiteral("PeerViewPKRedIcon")
                                       : QStringLiteral("PeerViewPKBlueIcon"));
        icon->show();
    }
    // The authorize and pen icons sit below the team icon or in its place, so a change of its
    // visibility moves them.
    layoutMarks();
}

void PeerView::setVolume(int level)
{
    // Kept so that levelBar() can start a bar made later at the current level.
    m_level = level;
    if (m_levelBar)
        m_levelBar->setValue(level);
}

// Returns the icon in the slot and makes it, hidden, on first use. The slot is a reference to the
// member pointer, so the new icon is stored in the tile itself. Callers decide whether to show it.
PeerIconView *PeerView::icon(PeerIconView *&slot, const char *name, int side)
{
    // Making the parts may make this icon too.
    makeParts();
    if (!slot) {
        slot = new PeerIconView(QSize(side, side), m_overlay);
        if (name)
            slot->setIconName(QString::fromLatin1(name));
        slot->hide();
        layoutMarks();
    }
    return slot;
}

PeerIconView *PeerView::mark(PeerIconView *&slot, const char *name)
{
    return icon(slot, name, kMarkSide);
}

// Hiding never makes an icon; only showing does.
void PeerView::showMark(PeerIconView *&slot, const char *name, bool visible)
{
    if (visible)
        mark(slot, name)->show();
    else if (slot)
        slot->hide();
}

// The getters are const for their callers but may build the parts on the way, hence the casts here
// and below.
QFrame *PeerView::defaultAvatar() const
{
    const_cast<PeerView *>(this)->makeParts();
    return m_avatar;
}

// Null on tiles other than the main speaker's, even after the parts are made.
QFrame *PeerView::teacherLeavePicture() const
{
    const_cast<PeerView *>(this)->makeParts();
    return m_teacherLeave;
}

QLabel *PeerView::nameLabel() const
{
    const_cast<PeerView *>(this)->makeParts();
    return m_nameLabel;
}

// Made on the first call that finds a student in the tile; for other identities it returns null
// unless a layer exists already. Mouse events pass through it to what lies beneath.
PeerPraiseView *PeerView::praiseLayer()
{
    if (!m_praiseView && m_user.identity == RoomWire::kIdentityStudent) {
        m_praiseView = new PeerPraiseView(int(m_user.uid), this, m_context);
        m_praiseView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_praiseView->resize(size());
        m_praiseView->show();
        // The new layer starts above the title and the status label, which have to stay on top of
        // it.
        stackTopParts();
    }
    return m_praiseView;
}

PeerPraiseView *PeerView::praiseView() const
{
    return const_cast<PeerView *>(this)->praiseLayer();
}

PeerIconView *PeerView::micOnIcon() const
{
    auto *self = const_cast<PeerView *>(this);
    return self->icon(self->m_micOnIcon, "MicrophoneOnIcon", kMicSide);
}

PeerIconView *PeerView::micOffIcon() const
{
    auto *self = const_cast<PeerView *>(this);
    return self->icon(self->m_micOffIcon, "MicrophoneOffIcon", kMicSide);
}

// Makes the bar on first use, hidden and set to the last level from setVolume(). Showing it is
// left to showMicrophone().
CustomRoundedProgressBar *PeerView::levelBar() const
{
    auto *self = const_cast<PeerView *>(this);
    self->makeParts();
    if (!m_levelBar) {
        auto *bar = new CustomRoundedProgressBar(m_overlay);
        bar->setRange(0, 100);
        bar->setFixedSize(12, 50);
        bar->setDirection(CustomProgressBar::BottomToTop);
        bar->setBlockWidth(3);
        bar->setSpacing(3);
        bar->setShowUnfilled(false);
        bar->setValue(m_level);
        bar->hide();
        self->m_levelBar = bar;
        self->layoutMarks();
    }
    return m_levelBar;
}

// Each raise() puts its part above those before it, so the order from below is praise layer,
// title, status label.
void PeerView::stackTopParts()
{
    for (QWidget *part : {static_cast<QWidget *>(m_praiseView), static_cast<QWidget *>(m_titleLabel),
                          static_cast<QWidget *>(m_statusLabel)}) {
        if (part)
            part->raise();
    }
}

// Records the state first; without an overlay that is all, and makeParts() comes back here with it
// later. Microphone on shows its icon and the level bar, off shows only the off icon.
void PeerView::showMicrophone(bool on)
{
    m_micShown = on ? 1 : 0;
    if (!m_overlay)
        return;
    // A part not made yet that is to stay hidden is not made.
    if (on || m_micOnIcon)
        micOnIcon()->setVisible(on);
    if (on || m_levelBar)
        levelBar()->setVisible(on);
    if (!on || m_micOffIcon)
        micOffIcon()->setVisible(!on);
}

QLabel *PeerView::makeStatusLabel()
{
    if (!m_statusLabel) {
        m_statusLabel = new QLabel(this);
        m_statusLabel->setObjectName(QStringLiteral("PeerStatusLabel"));
        m_statusLabel->setFixedSize(80, 15);
        m_statusLabel->setAlignment(Qt::AlignCenter);
        m_statusLabel->setText(m_statusText);
        // showStatus() may have stored a text before the label existed; an empty one leaves the
        // label hidden.
        m_statusLabel->setVisible(!m_statusText.isEmpty());
        layoutMarks();
        stackTopParts();
    }
    return m_statusLabel;
}

QLabel *PeerView::statusLabel() const
{
    return const_cast<PeerView *>(this)->makeStatusLabel();
}

void PeerView::showStatus(const QString &text)
{
    m_statusText = text;
    // Shown at once on a tile that is on screen; a hidden tile makes it when it is shown.
    if (m_statusLabel || isVisible()) {
        makeStatusLabel()->setText(text);
        m_statusLabel->show();
    }
}

void PeerView::hideStatus()
{
    // Cleared as well as hidden, so that a label made later does not bring the old text back.
    m_statusText.clear();
    if (m_statusLabel)
        m_statusLabel->hide();
}

PeerIconView *PeerView::handupIcon() const
{
    return const_cast<PeerView *>(this)->mark(const_cast<PeerView *>(this)->m_handupIcon,
                                              kHandupIconName);
}

PeerIconView *PeerView::authorizeIcon() const
{
    return const_cast<PeerView *>(this)->mark(const_cast<PeerView *>(this)->m_authorizeIcon,
                                              kAuthorizeIconName);
}

PeerIconView *PeerView::penIcon() const
{
    return const_cast<PeerView *>(this)->mark(const_cast<PeerView *>(this)->m_penIcon,
                                              kPenIconName);
}

PeerIconView *PeerView::teamIcon() const
{
    return const_cast<PeerView *>(this)->mark(const_cast<PeerView *>(this)->m_teamIcon, nullptr);
}

// Also resets the remembered name and microphone states; otherwise makeParts() would bring them
// back. The team, away and device marks, the title and the status label are left alone.
void PeerView::hideAllMarks()
{
    m_nameShown = false;
    m_micShown = -1;
    if (m_nameLabel)
        m_nameLabel->hide();
    for (PeerIconView *icon : {m_handupIcon, m_authorizeIcon, m_penIcon}) {
        if (icon)
            icon->hide();
    }
    for (QWidget *part : {static_cast<QWidget *>(m_micOnIcon), static_cast<QWidget *>(m_micOffIcon),
                          static_cast<QWidget *>(m_levelBar)}) {
        if (part)
            part->hide();
    }
}

// Places the parts that exist from the tile's present size and skips the others, so it can run at
// any time. It has to run again whenever a part is made.
void PeerView::layoutMarks()
{
    const int W = width();
    const int H = height();
    if (m_nameLabel)
        m_nameLabel->move(25, H - m_nameLabel->height() - 5);
    if (m_handupIcon)
        m_handupIcon->move(W - kMarkSide - 5, H - kMarkSide - 5);
    if (m_micOnIcon)
        m_micOnIcon->move(5, H - m_micOnIcon->height() - 5);
    if (m_micOffIcon)
        m_micOffIcon->move(5, H - m_micOffIcon->height() - 5);
    // 50 is the bar's height and 25 the room below it for the microphone icon: on a 90 px tile the
    // bar covers 15 to 65, and a 16 px icon starts at 69.
    if (m_levelBar)
        m_levelBar->move(8, H - 50 - 25);
    if (m_teamIcon)
        m_teamIcon->move(W - kMarkSide - 5, 5);
    // With the team icon showing, the next icon starts at 32 (22 + 10), which is 5 px below it;
    // otherwise it takes the corner at 5.
    const int iconY = !m_teamIcon || m_teamIcon->isHidden() ? 5 : kMarkSide + 10;
    if (m_authorizeIcon)
        m_authorizeIcon->move(W - kMarkSide - 5, iconY);
    if (m_penIcon) {
        m_penIcon->move(W - kMarkSide - 5, iconY);
        // The pen and authorize icons share one spot; the pen covers the other when both are
        // shown.
        m_penIcon->raise();
    }
    if (m_titleLabel)
        m_titleLabel->move(5, 5);
    if (m_statusLabel)
        centre(m_statusLabel);
}

void PeerView::elideName()
{
    if (!m_nameLabel)
        return;
    // A 160 px tile leaves 113 px for the name (160 - 22 - 25); below 47 px the width stops at 0.
    const int w = qMax(0, width() - kMarkSide - 25);
    // Shaping the name is the dearest part of a tile's set-up; it runs again only when the
    // name, the width or the font changed.
    const QFont font = m_nameLabel->font();
    if (w == m_elidedWidth && m_fullName == m_elidedName && font == m_elidedFont)
        return;
    m_elidedWidth = w;
    m_elidedName = m_fullName;
    m_elidedFont = font;
    m_nameLabel->setFixedWidth(w);
    const QFontMetrics fm(font);
    m_nameLabel->setText(fm.elidedText(m_fullName, Qt::ElideRight, w));
}

} // namespace OV
