/*
 * Builds a row of buttons chosen by identity, forwards their clicks as signals and slides the row
 * in and out beside an anchor widget. The view itself stands still while m_container moves between
 * (0, -height) and (0, 0), so the view's own edge clips the row and it seems to drop down. Hiding
 * runs in steps: timer, slide up, and the real QWidget::hide() once that slide finishes; showing,
 * entering or closing cancels the pending timer. The icon class at the end lets the style sheet
 * choose a picture by object name.
 */
#include "orvane/classroomwindow/camera/peerfunctionview.h"

#include "orvane/classroomwindow/camera/camerastrings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace OV {

namespace {

struct ButtonSpec
{
    int id;
    const char *objectName;
    const char *tip;
    const char *checkedTip; // null: not checkable
};

// Kept in the order of ButtonId without gaps, because specOf() indexes by id - 1:
// AuthorizePenButton is 5 and reads entry 4.
const ButtonSpec kSpecs[] = {
    {PeerFunctionView::StageButton, "FunctionStageButton", "IDS_FUNCTION_STAGE_BUTTON",
     "IDS_FUNCTION_STAGE_OFF_BUTTON"},
    {PeerFunctionView::MicrophoneButton, "FunctionMicrophoneButton", "IDS_FUNCTION_MICROPHONE_BUTTON",
     "IDS_FUNCTION_MICROPHONE_OFF_BUTTON"},
    {PeerFunctionView::ReportEchoButton, "FunctionReportEchoButton", "IDS_FUNCTION_REPORT_ECHO_BUTTON",
     nullptr},
    {PeerFunctionView::AuthorizeAllButton, "FunctionAuthorizeAllButton",
     "IDS_FUNCTION_AUTHORIZE_ALL_BUTTON", "IDS_FUNCTION_AUTHORIZE_ALL_OFF_BUTTON"},
    {PeerFunctionView::AuthorizePenButton, "FunctionAuthorizePenButton",
     "IDS_FUNCTION_AUTHORIZE_PEN_BUTTON", "IDS_FUNCTION_AUTHORIZE_PEN_OFF_BUTTON"},
    {PeerFunctionView::GivePraisingButton, "FunctionGivePraisingButton",
     "IDS_FUNCTION_GIVE_PRAISING_BUTTON", nullptr},
    {PeerFunctionView::CloseAllMicrophonesButton, "FunctionCloseAllMicrophonesButton",
     "IDS_FUNCTION_CLOSE_ALL_MICROPHONES_BUTTON", nullptr},
    {PeerFunctionView::OpenAllMicrophonesButton, "FunctionOpenAllMicrophonesButton",
     "IDS_FUNCTION_OPEN_ALL_MICROPHONES_BUTTON", nullptr},
};

// The id must be 1 to 8. Callers take it from buttonSet() or have already found its button in
// m_buttons.
const ButtonSpec &specOf(int id)
{
    return kSpecs[id - 1];
}


} // namespace

// An id left out of the set gets no button, so button() returns null for it and the setters ignore
// it.
QVector<int> PeerFunctionView::buttonSet(int identity)
{
    switch (identity) {
    case 9:
        return {StageButton, MicrophoneButton, CloseAllMicrophonesButton, OpenAllMicrophonesButton};
    case 12:
        return {StageButton, MicrophoneButton, ReportEchoButton, AuthorizeAllButton, AuthorizePenButton};
    default:
        return {StageButton,        MicrophoneButton,   ReportEchoButton,
                AuthorizeAllButton, AuthorizePenButton, GivePraisingButton};
    }
}

PeerFunctionView::PeerFunctionView(int identity, QWidget *anchor, QWidget *parent)
    : QWidget(parent), m_identity(identity), m_anchor(anchor)
{
    m_container = new QFrame(this);
    m_container->setObjectName(QStringLiteral("FunctionContainer"));
    m_row = new QHBoxLayout(m_container);
    m_row->setSpacing(4);
    m_row->setContentsMargins(6, 6, 6, 6);

    for (int id : buttonSet(identity)) {
        const ButtonSpec &spec = specOf(id);
        auto *b = new QPushButton(m_container);
        b->setFixedSize(kButtonSide, kButtonSide);
        b->setCursor(Qt::PointingHandCursor);
        // Makes the layout measure the widget's real rectangle, so style-specific margins don't
        // alter the spacing between buttons.
        b->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        b->setObjectName(QString::fromLatin1(spec.objectName));
        b->setToolTip(cameraText(spec.tip));
        b->setCheckable(spec.checkedTip != nullptr);
        m_row->addWidget(b);
        m_buttons.insert(id, b);
        // Uses clicked rather than toggled: the setters below change the check state from code,
        // and that must not be reported as a user's click. Buttons that aren't checkable pass
        // false, which their signals drop.
        connect(b, &QPushButton::clicked, this, [this, id](bool checked) {
            switch (id) {
            case StageButton: emit stageButtonClicked(checked); break;
            case MicrophoneButton: emit microphoneButtonClicked(checked); break;
            case ReportEchoButton: emit reportEchoButtonClicked(); break;
            case AuthorizeAllButton: emit authorizeAllButtonClicked(checked); break;
            case AuthorizePenButton: emit authorizePenButtonClicked(checked); break;
            case GivePraisingButton: emit givePraisingButtonClicked(); break;
            case CloseAllMicrophonesButton: emit closeAllMicrophonesButtonClicked(); break;
            case OpenAllMicrophonesButton: emit openAllMicrophonesButtonClicked(); break;
            default: break;
            }
        });
    }
    fitSize();

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kHideDelayMs);

    m_showAnimation = new QPropertyAnimation(m_container, "pos", this);
    m_showAnimation->setDuration(kSlideMs);
    m_hideAnimation = new QPropertyAnimation(m_container, "pos", this);
    m_hideAnimation->setDuration(kSlideMs);
    // Both animations drive the same position, so one is stopped before the other starts. Starting
    // from the current position lets a half-opened row turn back without a jump.
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        m_showAnimation->stop();
        m_hideAnimation->setStartValue(m_container->pos());
        m_hideAnimation->setEndValue(QPoint(0, -m_container->height()));
        m_hideAnimation->start();
    });
    // Calls the base hide(), since this class's own hide() would only start the timer again.
    // Stopping the animation midway doesn't emit finished, so show() can cancel a slide and keep
    // the bar visible.
    connect(m_hideAnimation, &QPropertyAnimation::finished, this, [this] { QWidget::hide(); });

    // The bar is a child of the window, not of the anchor, so it wouldn't go away with the anchor
    // by itself.
    if (anchor)
        connect(anchor, &QObject::destroyed, this, &PeerFunctionView::destroyLater);
    // An explicit hide keeps the bar from appearing together with its parent when the parent is
    // first shown.
    QWidget::hide();
}

PeerFunctionView::~PeerFunctionView() = default;

// The view takes exactly the row's size, which the clipping relies on. Six buttons need 6 + 6 × 24
// + 5 × 4 + 6 = 176 wide and 6 + 24 + 6 = 36 high.
void PeerFunctionView::fitSize()
{
    m_container->adjustSize();
    const QSize s = m_row->sizeHint();
    m_container->resize(s);
    resize(s);
}

// Mirrors a state onto the button and its tip; a button without a checked tip keeps its plain one.
void PeerFunctionView::setChecked(int id, bool checked)
{
    QPushButton *b = m_buttons.value(id);
    if (!b)
        return;
    b->setChecked(checked);
    const ButtonSpec &spec = specOf(id);
    b->setToolTip(cameraText(checked && spec.checkedTip ? spec.checkedTip : spec.tip));
}

void PeerFunctionView::setStageChecked(bool checked)
{
    setChecked(StageButton, checked);
}

void PeerFunctionView::setMicrophoneChecked(bool checked)
{
    setChecked(MicrophoneButton, checked);
}

void PeerFunctionView::setAuthorizeAllChecked(bool checked)
{
    setChecked(AuthorizeAllButton, checked);
}

void PeerFunctionView::setAuthorizePenChecked(bool checked)
{
    setChecked(AuthorizePenButton, checked);
}

// Shrinks or widens the bar by one button and one gap, so 176 becomes 148 when one of six is
// hidden. The bar's place is worked out again only at the next show event.
void PeerFunctionView::setButtonVisible(int id, bool visible)
{
    QPushButton *b = m_buttons.value(id);
    if (!b)
        return;
    b->setVisible(visible);
    // A hidden widget keeps no room in the row only once the layout has seen the change.
    m_row->invalidate();
    m_row->activate();
    fitSize();
}

// The parent must be an ancestor of the anchor for mapTo(). With an anchor at (100, 50) sized 160
// × 90 and a bar of 176 × 36, x is 100 + 80 - 88 = 92, or 100 + 160 - 176 = 84 with the
// orientation set, which aligns the right edges. Without an anchor or parent the bar stays where
// it is.
QPoint PeerFunctionView::placement() const
{
    QWidget *anchor = m_anchor.data();
    QWidget *top = parentWidget();
    if (!anchor || !top)
        return pos();
    const QPoint t = anchor->mapTo(top, QPoint(0, 0));
    const int tw = anchor->width();
    const int th = anchor->height();
    const int bw = width();
    const int bh = height();
    int x;
    if (m_orientation && bw > tw)
        x = t.x() + tw - bw;
    else
        x = t.x() + tw / 2 - bw / 2;
    int y = t.y() + th + 2;
    // The whole rectangle is tested, so sticking out sideways also moves the bar up. In the
    // example y goes from 142 to 104, where the bar's bottom edge meets the anchor's.
    if (!top->rect().contains(QRect(x, y, bw, bh)))
        y = t.y() + th - bh;
    return QPoint(x, y);
}

// The base show() comes first because showEvent() parks the row above the view, where the slide
// begins. If the bar is already visible no event comes, and the row slides on from where it is.
void PeerFunctionView::show()
{
    QWidget::show();
    m_hideTimer->stop();
    m_hideAnimation->stop();
    m_showAnimation->stop();
    m_showAnimation->setStartValue(m_container->pos());
    m_showAnimation->setEndValue(QPoint(0, 0));
    m_showAnimation->start();
}

// Only starts the delay, which gives the pointer 100 ms to cross from the anchor into the bar,
// where enterEvent() cancels it.
void PeerFunctionView::hide()
{
    m_hideTimer->start();
}

// Hides at once, without delay or slide, and stops all three so none of them acts on the hidden
// bar later.
void PeerFunctionView::close()
{
    m_hideTimer->stop();
    m_showAnimation->stop();
    m_hideAnimation->stop();
    QWidget::hide();
}

// Hidden before it loses its parent, since a parentless widget is a window of its own. Deletion
// waits for the event loop because this can run inside the anchor's destroyed signal.
void PeerFunctionView::destroyLater()
{
    QWidget::hide();
    setParent(nullptr);
    deleteLater();
}

// Runs before the bar is painted: the row is put out of sight and the place is taken afresh, as
// the anchor may have moved since the last show.
void PeerFunctionView::showEvent(QShowEvent *event)
{
    m_container->move(0, -m_container->height());
    move(placement());
    QWidget::showEvent(event);
}

void PeerFunctionView::hideEvent(QHideEvent *event)
{
    m_container->move(0, -m_container->height());
    QWidget::hideEvent(event);
}

// Cancels a waiting hide only; a slide up that has already begun runs on.
void PeerFunctionView::enterEvent(QEvent *event)
{
    m_hideTimer->stop();
    QWidget::enterEvent(event);
}

void PeerFunctionView::leaveEvent(QEvent *event)
{
    m_hideTimer->start();
    QWidget::leaveEvent(event);
}

// ------------------------------------------------------------------------- icon

PeerIconView::PeerIconView(const QSize &size, QWidget *parent)
    : QLabel(parent)
{
    setFixedSize(size);
}

PeerIconView::~PeerIconView() = default;

void PeerIconView::setIconName(const QString &name)
{
    setObjectName(name);
}

// The style sheet's rules are matched when a widget is polished, so a new object name shows its
// picture only after polishing again. setIconName() skips this and suits an icon not yet polished.
void PeerIconView::changeIconName(const QString &name)
{
    setObjectName(name);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

QString PeerIconView::iconName() const
{
    return objectName();
}

} // namespace OV
