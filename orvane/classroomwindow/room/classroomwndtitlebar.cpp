/*
 * Builds the classroom window's top bar and turns its clicks into signals, while the setters only
 * change what is shown. The row layout places the title, count, icons and end-class button; the
 * window buttons stay outside it and are positioned in resizeEvent. Both full-screen buttons start
 * hidden, so neither appears until setFullScreenState is called with 0 or 1. Object names double
 * as style hooks, which is why setPenConnected renames its button.
 */
#include "orvane/classroomwindow/room/classroomwndtitlebar.h"

#include "orvane/classroomwindow/room/roomstrings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

namespace OV {

namespace {

// The default branch covers QualityPoor and any unlisted value, so a path is returned whatever the
// level.
const char *qualityPicture(int level)
{
    switch (level) {
    case ClassroomWndTitlebar::QualityGood:
        return ":/Image/Title/icon_internet_good.png";
    case ClassroomWndTitlebar::QualityGeneral:
        return ":/Image/Title/icon_internet_general.png";
    default:
        return ":/Image/Title/icon_internet_poor.png";
    }
}

} // namespace

ClassroomWndTitlebar::ClassroomWndTitlebar(ClassMode mode, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ClassroomWndTitlebar"));
    setFixedHeight(26);

    m_title = new QLabel(roomText("IDS_MULTIMEDIA_CLASSROOM"), this);
    m_title->setObjectName(QStringLiteral("ClassroomTitleLabel"));
    // Course names come from the course service: never markup.
    m_title->setTextFormat(Qt::PlainText);

    m_qualityIcon = new QLabel(this);
    m_qualityIcon->setObjectName(QStringLiteral("NetworkQualityIcon"));
    m_qualityIcon->setFixedSize(20, 20);
    // Hidden until the first updateNetworkQuality call, since there is no measurement to show
    // before that.
    m_qualityIcon->hide();

    m_penButton = new QPushButton(this);
    m_penButton->setObjectName(QStringLiteral("BlePenBtn"));
    m_penButton->setFixedSize(20, 20);
    m_penButton->setIconSize(QSize(20, 20));
    m_penButton->setToolTip(roomText("IDS_PEN_NOT_CONNECTED"));
    // The layout uses the real 20 px rectangle instead of the margins a platform style may report
    // for push buttons, which keeps the spacings below exact.
    m_penButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);

    m_deviceButton = new QPushButton(this);
    m_deviceButton->setObjectName(QStringLiteral("DeviceDetectBtn"));
    m_deviceButton->setFixedSize(20, 20);
    m_deviceButton->setCursor(Qt::PointingHandCursor);
    m_deviceButton->setToolTip(roomText("IDS_DEVICE"));
    m_deviceButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);

    m_countIcon = new QLabel(this);
    m_countIcon->setObjectName(QStringLiteral("StudentCountIcon"));
    m_countIcon->setFixedSize(20, 20);
    m_countIcon->setToolTip(roomText("IDS_CURRENT_STUDENT_COUNT"));

    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("StudentCountLabel"));
    m_countLabel->setTextFormat(Qt::PlainText);

    // Shown to the teacher of a live class once in the room.
    m_endClassButton = new QPushButton(roomText("IDS_END_CLASS"), this);
    m_endClassButton->setObjectName(QStringLiteral("EndClassBtn"));
    m_endClassButton->setFixedSize(56, 20);
    m_endClassButton->setCursor(Qt::PointingHandCursor);
    m_endClassButton->hide();

    m_fullScreenButton = windowButton("WndFullScreenBtn");
    m_fullScreenButton->setToolTip(roomText("IDS_ENTER_FULLSCREEN"));
    m_fullScreenButton->hide();
    m_leaveFullScreenButton = windowButton("WndLeaveFullScreenBtn");
    m_leaveFullScreenButton->setToolTip(roomText("IDS_LEAVE_FULLSCREEN"));
    m_leaveFullScreenButton->hide();
    m_minimizeButton = windowButton("CommonWndMinBtn");
    m_closeButton = windowButton("CommonWndCloseBtn");

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(20);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addSpacing(30);
    row->addWidget(m_countIcon, 0, Qt::AlignVCenter);
    row->addSpacing(5);
    row->addWidget(m_countLabel, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(m_qualityIcon, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    row->addWidget(m_penButton);
    row->addSpacing(20);
    row->addWidget(m_deviceButton, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    row->addWidget(m_endClassButton, 0, Qt::AlignVCenter);
    // The window buttons are placed by hand in the space left at the right end.
    row->addSpacing(120);

    // Remembered because setEndClassVisible may be called long after construction and must still
    // refuse in a replay.
    m_replay = mode == kClassModeReplay;
    if (mode == kClassModeReplay) {
        // The layout gives hidden widgets no room, but the fixed spacings between them remain.
        m_countIcon->hide();
        m_countLabel->hide();
        m_deviceButton->hide();
        m_penButton->hide();
    }

    connect(m_minimizeButton, &QPushButton::clicked, this, &ClassroomWndTitlebar::signal_minimizeClicked);
    // Both full-screen buttons, and a double click on the bar, emit the same signal. The receiver
    // decides the direction and reports the result back through setFullScreenState.
    connect(m_fullScreenButton, &QPushButton::clicked, this, &ClassroomWndTitlebar::signal_maximizeClicked);
    connect(m_leaveFullScreenButton, &QPushButton::clicked, this,
            &ClassroomWndTitlebar::signal_maximizeClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &ClassroomWndTitlebar::signal_closeClicked);
    connect(m_endClassButton, &QPushButton::clicked, this, &ClassroomWndTitlebar::signal_endClassClicked);
    connect(m_deviceButton, &QPushButton::clicked, this, [this] {
        // The position is in the bar's own coordinates, so a receiver placing something beside the
        // button has to map it first.
        emit signal_devSelectClicked(m_deviceButton->pos(), m_deviceButton->size());
    });
    connect(m_penButton, &QPushButton::clicked, this, [this] {
        emit signal_blePenClicked(m_penButton->pos(), m_penButton->size());
    });
}

ClassroomWndTitlebar::~ClassroomWndTitlebar() = default;

void ClassroomWndTitlebar::setEndClassVisible(bool visible)
{
    m_endClassButton->setVisible(visible && !m_replay);
}

QPushButton *ClassroomWndTitlebar::windowButton(const char *objectName)
{
    auto *button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFixedSize(20, 20);
    button->setCursor(Qt::PointingHandCursor);
    // Clicking a window button must not take the keyboard focus from the widget being used.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void ClassroomWndTitlebar::setTitle(const QString &title)
{
    m_title->setText(title);
}

void ClassroomWndTitlebar::setStudentCount(int count)
{
    m_countLabel->setText(QString::number(count));
}

void ClassroomWndTitlebar::setFullScreenState(int state)
{
    m_fullScreenState = state;
    // Any state other than 0 or 1 leaves both buttons as they were, although fullScreenState()
    // returns the new value.
    if (state == 0) {
        m_fullScreenButton->show();
        // The button under the pointer when full screen ended keeps its hover look otherwise.
        QCoreApplication::postEvent(m_fullScreenButton, new QEvent(QEvent::Leave));
        m_leaveFullScreenButton->hide();
    } else if (state == 1) {
        m_fullScreenButton->hide();
        m_leaveFullScreenButton->show();
    }
}

void ClassroomWndTitlebar::setPenConnected(bool connected)
{
    m_penButton->setToolTip(roomText(connected ? "IDS_PEN_CONNECTED" : "IDS_PEN_NOT_CONNECTED"));
    // The style sheet picks its rules by object name when a widget is polished. Without the
    // unpolish and polish below, the button would keep the look of its old name.
    m_penButton->setObjectName(connected ? QStringLiteral("BlePenBtnConnected")
                                         : QStringLiteral("BlePenBtn"));
    m_penButton->style()->unpolish(m_penButton);
    m_penButton->style()->polish(m_penButton);
    m_penButton->update();
}

int ClassroomWndTitlebar::qualityLevel(int loss, int rtt)
{
    // Either value alone can make the connection poor: loss 10 (1 %) with rtt 320 is poor. Good
    // needs both low, so loss 25 (2.5 %) with rtt 100 is general. The limits themselves belong to
    // the worse level: loss 20 is general and loss 80 is poor.
    if (!(loss < 80 && rtt < 300))
        return QualityPoor;
    return (loss < 20 && rtt < 150) ? QualityGood : QualityGeneral;
}

void ClassroomWndTitlebar::updateNetworkQuality(int loss, int rtt)
{
    // isHidden tests the icon's own flag, whereas isVisible would also be false while the whole
    // window is hidden.
    if (m_qualityIcon->isHidden())
        m_qualityIcon->show();
    const int level = qualityLevel(loss, rtt);
    // The picture is loaded only when the level changes. m_quality starts as QualityNone, which
    // qualityLevel never returns, so the first report always sets one.
    if (level != m_quality) {
        m_quality = level;
        QPixmap picture(QString::fromLatin1(qualityPicture(level)));
        // Two picture pixels per logical pixel: a 40 px picture would cover the 20 px icon.
        picture.setDevicePixelRatio(2);
        m_qualityIcon->setPixmap(picture);
    }
    // Refreshed on every report, even within the same level. The division drops the fraction, so
    // loss 57 (5.7 %) reads as 5.
    m_qualityIcon->setToolTip(
        roomText("IDS_DELAY_LOSS_TIP").arg(QString::number(rtt), QString::number(loss / 10)));
}

QPoint ClassroomWndTitlebar::qualityIconPos() const
{
    // Also true while an ancestor is hidden. The null point equals (0, 0), so callers should treat
    // it as having no position.
    if (!m_qualityIcon->isVisible())
        return QPoint();
    return mapToParent(m_qualityIcon->pos());
}

void ClassroomWndTitlebar::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit signal_maximizeClicked();
    QFrame::mouseDoubleClickEvent(event);
}

void ClassroomWndTitlebar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // These buttons are in no layout, so each resize must place them again. At a width of 1000 the
    // close button goes to x 965, full screen to 935 and minimize to 907; the row's last 120 px
    // start at 880, which leaves 27 px before the minimize button.
    const int w = event->size().width();
    const int h = event->size().height();
    const int closeW = m_closeButton->width();
    const int fullW = m_fullScreenButton->width();
    const int minW = m_minimizeButton->width();
    m_closeButton->move(w - closeW - 15, (h - m_closeButton->height()) / 2);
    const int fullX = w - closeW - fullW - 25;
    m_fullScreenButton->move(fullX, (h - m_fullScreenButton->height()) / 2);
    // Shares the spot of the full-screen button, as setFullScreenState shows only one of the two.
    m_leaveFullScreenButton->move(fullX, (h - m_leaveFullScreenButton->height()) / 2);
    m_minimizeButton->move(w - closeW - fullW - minW - 33, (h - m_minimizeButton->height()) / 2);
}

} // namespace OV
