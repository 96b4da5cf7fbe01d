/*
 * Joins the chat's views to the room. A typed line comes from m_input through onInputSent to
 * sendChatMessage and enters m_display once the room has taken it; a received line passes the
 * sender check in receiveChatMessage first. The controller, user and global flags are stored
 * separately, and updateInputState derives one lock from them. The emoticon button waits in a
 * local event loop, so other calls, even the panel's destruction, can happen in the middle of
 * onToolButtonClicked.
 */
#include "orvane/classroomwindow/canvas/chat/publicchatview.h"

#include "base/locale.h"
#include "orvane/classroomwindow/canvas/chat/chatdisplayview.h"
#include "orvane/classroomwindow/canvas/chat/chatemotionview.h"
#include "orvane/classroomwindow/canvas/chat/chatinputview.h"
#include "orvane/classroomwindow/canvas/chat/chattoolbarview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace OV {

namespace {

const QPoint kListPos(10, 41);
const QPoint kToolbarPos(10, 322);
const QPoint kInputPos(23, 362);
// The positions above are for the docked panel and move by this much in a window of its own: the
// list goes from (10, 41) to (1, 31).
const QPoint kStandaloneOffset(9, 10);
const QPoint kEmotionPos(3, 127);
const QRect kDragStrip(0, 0, 270, 30);

bool isControllerIdentity(uint identity)
{
    return identity == RoomWire::kIdentityTeacher || identity == RoomWire::kIdentityAssistant;
}

} // namespace

uint localChatUid(ZoneFrameWrapper *room)
{
    RoomWire::UserInfo me;
    RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr;
    // The room's calls report success as 0, here as in sendChatMessage.
    return frame && frame->localUser(me) == 0 ? me.uid : 0;
}

bool sendChatMessage(ZoneFrameWrapper *room, const QString &text)
{
    if (!room)
        return false;
    ChatEvent event;
    event.uid = qint32(localChatUid(room));
    event.setMsgText(text);
    return room->SendChatMsg(0, 0, &event) == 0;
}

PublicChatView::PublicChatView(QWidget *parent, ZoneFrameWrapper *room)
    : QFrame(parent)
    , m_room(room ? room : ZoneFrameWrapper::instance())
    , m_random([] { return QRandomGenerator::global()->generate(); })
{
    setObjectName(QStringLiteral("PublicChatView"));
    m_input = new ChatInputView(this);
    m_display = new ChatDisplayView(this, m_room);
    m_toolbar = new ChatToolbarView(this);
    // A child of the list, so kEmotionPos is in the list's coordinates and layoutForMode need not
    // move the pop-up.
    m_emotion = new ChatEmotionView(m_display);
    m_emotion->move(kEmotionPos);
    layoutForMode();
    setFocusProxy(m_input);

    connect(m_input, &ChatInputView::inputFast, this, &PublicChatView::onInputFast);
    connect(m_input, &ChatInputView::inputSent, this, &PublicChatView::onInputSent);
    connect(m_toolbar, &ChatToolbarView::toolButtonClicked, this, &PublicChatView::onToolButtonClicked);
    connect(m_toolbar, &ChatToolbarView::prohibitButtonClicked, this,
            &PublicChatView::prohibitButtonClicked);
}

PublicChatView::~PublicChatView()
{
    // The pop-up's loop must not return into a panel that is gone.
    if (m_emotionLoop)
        m_emotionLoop->exit(-1);
}

void PublicChatView::layoutForMode()
{
    // The parent alone decides the mode, so this has to run again after each change of parent.
    const bool standalone = !parentWidget();
    if (standalone)
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, standalone);
    // The frame image is painted by paintEvent in both modes; leaving it to the styled
    // background would lose it once the window was translucent.
    setAttribute(Qt::WA_NoSystemBackground, true);
    const QPoint offset = standalone ? kStandaloneOffset : QPoint();
    setFixedSize(standalone ? kStandaloneWidth : kDockedWidth,
                 standalone ? kStandaloneHeight : kDockedHeight);
    m_display->move(kListPos - offset);
    m_toolbar->move(kToolbarPos - offset);
    m_input->move(kInputPos - offset);
    setStyleSheet(standalone
                      ? QStringLiteral("QFrame#PublicChatView { border-image:url(:/Image/ChatView/PublicChatStandaloneFrame2x.png) }")
                      : QStringLiteral("QFrame#PublicChatView { border-image:url(:/Image/ChatView/PublicChatFrame2x.png) }"));
}

void PublicChatView::setHostWidget(QWidget *host)
{
    if (host == parentWidget())
        return;
    // Changing the parent hides a widget in Qt, so the panel stays hidden until it is shown again,
    // for instance by showPanel.
    setParent(host);
    m_dragOffset.reset();
    layoutForMode();
}

void PublicChatView::showPanel()
{
    show();
    raise();
    m_display->refresh();
}

void PublicChatView::setController(bool controller)
{
    m_controller = controller;
    m_input->setController(controller);
    m_toolbar->setController(controller);
    updateInputState();
}

void PublicChatView::setUserChatForbidden(bool forbidden)
{
    m_userChatForbidden = forbidden;
    updateInputState();
}

void PublicChatView::setGlobalProhibit(bool prohibit, bool force)
{
    // A repeated report is ignored, so its notice does not appear twice.
    if (!force && prohibit == m_globalProhibit)
        return;
    m_globalProhibit = prohibit;
    updateInputState();
    m_toolbar->setProhibitChecked(prohibit);
    if (prohibit)
        addNotice("IDS_PROHIBIT_ON");
    else if (!force)
        addNotice("IDS_PROHIBIT_OFF");
}

void PublicChatView::updateInputState()
{
    // Controllers are never locked, also when they were known only after a mute.
    const bool locked = !m_controller && (m_userChatForbidden || m_globalProhibit);
    // Locking empties the box, so an unchanged state must not touch it.
    if (locked == m_inputLocked)
        return;
    m_inputLocked = locked;
    m_input->setLocked(locked);
    m_toolbar->setLocked(locked);
    // A disabled input box cannot take the focus, so the panel stops passing it on while locked.
    setFocusProxy(locked ? nullptr : m_input);
}

void PublicChatView::addLine(int senderId, int type, const QString &text)
{
    m_display->insertMessage(senderId, type, text);
}

void PublicChatView::addNotice(const char *key)
{
    addLine(ChatDisplayView::kSystemSender, ChatDisplayView::SystemChatMessage,
            Locale::instance().GetStringFromID(QLatin1String(key)));
}

void PublicChatView::addSystemMessage(int senderId, const QString &text)
{
    // The line is shown as a peer's, whatever the method's name says; the program's own notices go
    // through addNotice.
    addLine(senderId, ChatDisplayView::PeerChatMessage, text);
}

bool PublicChatView::receiveChatMessage(uint sender, const QByteArray &bytes)
{
    const std::shared_ptr<BaseCmd> command = parseCmd(bytes);
    if (!command) {
        qCritical().noquote() << QStringLiteral("parse chat json msg failed: ")
                                     + QString::fromUtf8(bytes);
        return false;
    }
    const std::shared_ptr<ChatEvent> event = cmdCast<ChatEvent>(command);
    if (!event) {
        qWarning() << "PublicChatView::receiveChatMessage, not a chat line, type" << command->type;
        return false;
    }
    // The room names the sender; the uid inside the message is the sender's own claim.
    RoomWire::UserInfo who;
    const bool known = m_room->findUser(sender, who);
    // A sender the room knows as a controller passes in any state. Anyone else is dropped during
    // the global prohibition, when unknown to the room, or when the chat bit is clear. known is
    // tested before each read of who, which is filled only by a successful lookup. The local
    // m_controller plays no part.
    if (!(known && isControllerIdentity(who.identity))
        && (m_globalProhibit || !known || !(who.state & RoomWire::kStateChat))) {
        qWarning() << "PublicChatView::receiveChatMessage, dropped a line of" << sender
                   << "who may not chat now";
        return false;
    }
    addSystemMessage(int(sender), event->msgText());
    return true;
}

void PublicChatView::onInputFast()
{
    addNotice("IDS_SEND_TOO_FAST");
}

int PublicChatView::bounded(int n)
{
    // Scales a 32-bit draw to 0 up to n - 1 by taking the upper half of a 64-bit product; n must
    // be positive. For n = 4, a draw of 0x40000000 gives 1 and 0xFFFFFFFF gives 3. Without the
    // casts the product would overflow.
    return int((quint64(m_random()) * quint64(n)) >> 32);
}

bool PublicChatView::shouldOpenGame(const QString &message)
{
    if (message == Locale::instance().GetStringFromID(QStringLiteral("IDS_HAVE_A_RELAX")))
        return true;
    bool number = false;
    message.toInt(&number, 10);
    // toInt also fails on overflow, so nine sixes get past this point and ten do not.
    if (!number)
        return false;
    static const QRegularExpression sixes(QStringLiteral("^[6]{3,}$"));
    static const QRegularExpression ones(QStringLiteral("^[1]{1,}$"));
    // Drawn before the pattern is looked at, so each number uses up a draw, and a second one
    // unless the sixes have already won. A replaced random source must deliver in this order.
    // "666" opens the game on r1 = 0, one time in 4; "11" opens it on r2 below 10, one time in 8.
    const int r1 = bounded(4);
    if (sixes.match(message).hasMatch() && r1 < 1)
        return true;
    const int r2 = bounded(80);
    return ones.match(message).hasMatch() && r2 < 10;
}

void PublicChatView::onInputSent(QString message)
{
    if (!sendChatMessage(m_room, message)) {
        addNotice("IDS_SEND_FAILED");
        return;
    }
    // The chance is drawn even when no opener is set.
    if (shouldOpenGame(message) && m_gameOpener) {
        m_gameOpener();
        hide();
    }
    // Also reached after the game has hidden the panel, so the line is in the list when the panel
    // is shown again.
    addLine(int(localChatUid(m_room)), ChatDisplayView::MyChatMessage, message);
}

void PublicChatView::onToolButtonClicked(int id)
{
    // The loop below keeps delivering clicks; a second one must not start a loop inside the first.
    if (id != ChatToolbarView::EmotionTool || m_emotionLoop)
        return;
    // The panel can be destroyed while the loop runs. The guard then reads null, and the method
    // returns without touching a member.
    QPointer<PublicChatView> self(this);
    m_emotion->playShow();
    m_toolbar->clearToolButtonHover();
    QEventLoop loop;
    m_emotionLoop = &loop;
    // With the loop as receiver, the connection ends when the loop goes out of scope, so repeated
    // openings do not pile up handlers.
    connect(m_emotion, &ChatEmotionView::emotionChosen, &loop, [&loop](int chosen) { loop.exit(chosen); });
    const int chosen = loop.exec();
    if (!self)
        return;
    // The loop lives on this stack frame, so the pointer must not outlast the call; clearing it
    // also lets the button work again.
    m_emotionLoop = nullptr;
    m_emotion->playHide();
    if (chosen != -1 && m_input) {
        m_input->setFocus();
        m_input->insertEmotion(chosen);
    }
}

void PublicChatView::paintEvent(QPaintEvent *event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // Ended by hand because QFrame may open its own painter on this widget, and only one can be
    // active at a time.
    painter.end();
    QFrame::paintEvent(event);
}

void PublicChatView::mousePressEvent(QMouseEvent *event)
{
    // A drag starts only in a window of its own, with the left button on the top strip. The stored
    // offset keeps the grabbed point under the mouse: a window at (100, 100) pressed at (120, 110)
    // stores (-20, -10), and a mouse at (220, 160) moves it to (200, 150).
    if (!parentWidget() && event->button() == Qt::LeftButton && !m_dragOffset
        && kDragStrip.contains(event->pos()))
        m_dragOffset = pos() - event->globalPos();
    QFrame::mousePressEvent(event);
}

void PublicChatView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset)
        move(event->globalPos() + *m_dragOffset);
    QFrame::mouseMoveEvent(event);
}

void PublicChatView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing any button ends the drag.
    m_dragOffset.reset();
    QFrame::mouseReleaseEvent(event);
}

} // namespace OV
