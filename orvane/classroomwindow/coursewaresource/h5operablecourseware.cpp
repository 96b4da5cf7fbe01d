/*
 * Turns messages from a web page into changes of the window around it, and picks the address the
 * page is loaded from. init() publishes the message object on the page's web channel and so has to
 * run before LoadUrl(); registerH5Courseware() keeps that order by loading only after
 * construction. Text messages are parsed into a JSON object and join the JSON ones in
 * onCommandReceived(), which branches on "command". m_boardShown carries the outcome of those
 * commands to LocksBoardTools().
 */
#include "orvane/classroomwindow/coursewaresource/h5operablecourseware.h"

#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/coursewarefactory.h"
#include "orvane/classroomwindow/canvas/base/webenginejscontext.h"
#include "orvane/classroomwindow/canvas/h5cw/h5cwtoolbar.h"
#include "orvane/classroomwindow/canvas/web/customwebengineview.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/coursewaresource/coursewarehostconfig.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>

namespace OV {

namespace {

int readInt(const QJsonObject &object, const char *key)
{
    // A missing key, a string such as "3" or a fraction gives -1, which jump() rejects for both of
    // its fields. For instance 4.0 survives the round trip through qint64 and returns 4, while 2.5
    // becomes 2, differs from the original and returns -1. The upper bound of 1e6 keeps the final
    // cast within int.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    if (number != double(qint64(number)) || number < -1 || number > 1e6)
        return -1;
    return int(number);
}

} // namespace

H5OperableCourseware::H5OperableCourseware(ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : H5OperableCourseware(nullptr, mode, info, parent)
{
}

H5OperableCourseware::H5OperableCourseware(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                                           QWidget *parent)
    : H5CWView(context, mode, info, parent)
{
    init();
}

void H5OperableCourseware::init()
{
    pageBar()->hide();
    m_jsContext = new WebEngineJsContext(this);
    m_channel = new QWebChannel(this);
    // The page's script finds the object under this exact name, so renaming it here cuts off pages
    // that look for "context".
    m_channel->registerObject(QStringLiteral("context"), m_jsContext);
    webView()->page()->setWebChannel(m_channel);
    ZoneFrameWrapper *room = Context()->room();
    RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr;
    RoomWire::UserInfo me;
    // The cover goes away only when the local user is known and is a teacher or a student. Without
    // a room or frame, after a failed lookup or for another identity, this code leaves the cover
    // as the base set it up.
    if (frame && frame->localUser(me) == 0
        && (me.identity == RoomWire::kIdentityTeacher || me.identity == RoomWire::kIdentityStudent))
        inputCover()->hide();
    connect(m_jsContext, &WebEngineJsContext::recvdMsg, this, &H5OperableCourseware::onCommandReceivedString);
    connect(m_jsContext, &WebEngineJsContext::recvdJsonMsg, this, &H5OperableCourseware::onCommandReceived);
    connect(webView(), &QWebEngineView::loadFinished, this, &H5OperableCourseware::setBoardViewHidden);
}

// The base deletes the page first, while the channel and the object it publishes still exist.
H5OperableCourseware::~H5OperableCourseware() = default;

void H5OperableCourseware::LoadUrl()
{
    ZoneFrameWrapper *room = Context()->room();
    const QUrl origin(Info().originUrl);
    // Without a room the user counts as a non-teacher and takes the path with the query items. The
    // teacher's page goes through the base's loading with the address unchanged.
    if (room && room->isLocalTeacher()) {
        m_loadedUrl = origin;
        H5CWView::LoadUrl();
        return;
    }
    m_loadedUrl = appendUserQuery(origin, Context());
    // The log gets a copy with the token removed; the next line loads the full address.
    qDebug().noquote() << "H5OperableCourseware::LoadUrl" << removeTokenQuery(m_loadedUrl).toString();
    webView()->load(m_loadedUrl);
}

bool H5OperableCourseware::isMuted() const
{
    return webView()->page()->isAudioMuted();
}

void H5OperableCourseware::OnBringToForeground()
{
    if (isMuted())
        webView()->page()->setAudioMuted(false);
    CoursewareBaseWidget::OnBringToForeground();
}

void H5OperableCourseware::OnBringToBackground()
{
    webView()->page()->setAudioMuted(true);
    // The board's suspension; this kind has no pause.
    CoursewareBaseWidget::OnBringToBackground();
}

bool H5OperableCourseware::LocksBoardTools() const
{
    // The answer follows m_boardShown, not the widget's visibility: tools stay locked until a jump
    // has shown the board, and lock again after "endjump" or a finished page load.
    return !(boardLayer() && m_boardShown);
}

bool H5OperableCourseware::eventFilter(QObject *watched, QEvent *event)
{
    // No page turning by clicks or keys here; the content frame's layout still applies.
    if (watched == contentFrame())
        return H5CWView::eventFilter(watched, event);
    return QObject::eventFilter(watched, event);
}

void H5OperableCourseware::onCommandReceivedString(QString msg)
{
    const QString text = msg.remove(QLatin1String(kCommandPrefix));
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    onCommandReceived(document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonObject()));
}

void H5OperableCourseware::onCommandReceived(QJsonValue json)
{
    const QJsonObject object = json.toObject();
    const QString command = object.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("close")) {
        // The page can only ask: even for an operable window nothing is closed here, the signal
        // leaves that to whoever is connected.
        if (!Info().operable) {
            qInfo() << "H5OperableCourseware: close from the page ignored, the window is not operable, id:" << Id();
            return;
        }
        emit shouldClose(Id());
    } else if (command == QLatin1String("jump")) {
        jump(object);
    } else if (command == QLatin1String("endjump")) {
        // The flag and the signal don't depend on a board, so "endjump" also fades the toolbar
        // when there is none to hide.
        if (LayerBoardView *board = boardLayer())
            board->hide();
        m_boardShown = false;
        emit changeToolBarFaded(true);
    }
}

void H5OperableCourseware::jump(const QJsonObject &command)
{
    // Outside a live classroom window the command is dropped before its fields are read, and the
    // board and toolbar stay as they are.
    ClassroomWindow *window = Context()->classroomWindow();
    if (!window || window->mode() != kClassModeLive)
        return;
    const int total = readInt(command, "total");
    const int current = readInt(command, "current");
    LayerBoardView *board = boardLayer();
    // Page 0 is a valid target, while a total of 0 is not. The -1 from readInt() for an unusable
    // field fails here as well.
    if (!board || current < 0 || total <= 0) {
        qInfo() << "H5OperableCourseware::processJumpToBoard wrong jump cmd";
        return;
    }
    if (board->isHidden())
        board->show();
    // The total counts only for a board that has no pages yet; one that already has pages keeps
    // its count on later jumps. This comes before setCurrentPage() so that there are pages to
    // select from.
    if (board->pageCount() < 1)
        board->setPageCount(total);
    board->setCurrentPage(current);
    m_boardShown = true;
    emit changeToolBarFaded(false);
}

void H5OperableCourseware::setBoardViewHidden()
{
    // Runs after every finished load, failed ones included, because loadFinished is emitted for
    // both. A reloaded page thus starts without the board and has to send "jump" again to bring it
    // back.
    if (LayerBoardView *board = boardLayer()) {
        board->hide();
        m_boardShown = false;
    }
}

void registerH5Courseware()
{
    const auto make = [](CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                         QWidget *parent) -> CoursewareBaseWidget * {
        // LoadUrl() is left to the creator, so a window built directly through a constructor stays
        // without its page until its owner calls it.
        auto *window = new H5OperableCourseware(context, mode, info, parent);
        window->LoadUrl();
        return window;
    };
    CoursewareFactory::registerType(CoursewareH5, make);
}

} // namespace OV
