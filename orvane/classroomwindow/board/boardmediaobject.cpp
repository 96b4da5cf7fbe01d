/*
 * Keeps the state of an audio or video card and passes changes between its control widget, the
 * engine's reports and values set from outside. Clicks and drags update the state first and then
 * emit signals, so listeners read the new values. Whether the card is the user's own often decides
 * the signal: a changed position is announced with modified on an own card, but sent on with
 * seeked on a foreign one. The two card classes add frame and shadow, and the video card also
 * manages its icon, from local snapshot or web address to cache file.
 */
#include "orvane/classroomwindow/board/boardmediaobject.h"

#include "base/player/avtypes.h"
#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardmediawidget.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/http/downloadhelper.h"

#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace OV {

namespace {
Q_LOGGING_CATEGORY(lcMedia, "ov.board.media")
}

BoardMediaObject::BoardMediaObject(bool lazy, BoardMediaWidget *widget, BoardLayer *layer)
    : BoardStandardObject(lazy, layer)
    , m_widget(widget)
{
    // A medium may come without a widget, which is why the other methods test m_widget before
    // using it.
    if (!m_widget)
        return;
    m_widget->setParentItem(this);
    connect(m_widget, &BoardMediaWidget::playButtonClicked, this,
            &BoardMediaObject::onPlayButtonClicked);
    connect(m_widget, &BoardMediaWidget::pauseButtonClicked, this,
            &BoardMediaObject::onPauseButtonClicked);
    connect(m_widget, &BoardMediaWidget::progressSliderDragged, this,
            &BoardMediaObject::onProgressSliderDragged);
}

BoardMediaObject::~BoardMediaObject() = default;

void BoardMediaObject::onPlayButtonClicked()
{
    // Play on an ended medium means starting over. The position goes from -1 to 0 before the first
    // signal, so that a listener asking for playPosition gets a usable second and not the end
    // mark.
    const bool restarted = m_playPosition == kEnded;
    if (restarted) {
        m_playPosition = 0;
        if (isOwn())
            emit modified();
        if (m_widget)
            m_widget->setPlayPosition(0);
        if (!isOwn())
            emit seeked();
        if (m_widget)
            m_widget->setEnded(false);
    }
    m_playing = true;
    if (m_widget)
        m_widget->setPlaying(true);
    emit played();
    if (restarted)
        emit seeked();
    else
        emit changed();
}

void BoardMediaObject::onPauseButtonClicked()
{
    m_playing = false;
    if (m_widget)
        m_widget->setPlaying(false);
    emit paused();
    emit changed();
}

void BoardMediaObject::onProgressSliderDragged(int value)
{
    // A drag counts only while the medium plays; otherwise the stored position stays as it is and
    // no seek goes out.
    if (!m_playing)
        return;
    m_playPosition = value;
    emit seeked();
}

void BoardMediaObject::stopPlaying()
{
    // Only a medium that was playing reports paused; the widget and changed are served in either
    // case.
    if (m_playing) {
        m_playing = false;
        emit paused();
    }
    if (m_widget)
        m_widget->setPlaying(false);
    emit changed();
}

void BoardMediaObject::onEnginePosition(int seconds)
{
    // Only a new second goes to the room: the engine reports several times a second.
    const bool moved = seconds != m_playPosition;
    m_playPosition = seconds;
    if (moved && isOwn())
        emit modified();
    if (m_widget)
        m_widget->setPlayPosition(seconds);
}

void BoardMediaObject::onEngineFinished()
{
    // The end mark makes the next click on play restart from 0.
    m_playPosition = kEnded;
    // A video card stays hidden behind its player, which shows the end.
    if (!qobject_cast<BoardVideoMediaObject *>(this))
        m_playing = false;
    if (m_widget)
        m_widget->setEnded(true);
    emit modified();
}

void BoardMediaObject::setPlayPosition(int seconds)
{
    if (seconds == kUnchanged)
        return;
    // The end is only recorded and shown: there is no second to seek to, so no signal goes out.
    if (seconds == kEnded) {
        m_playPosition = kEnded;
        if (m_widget)
            m_widget->setEnded(true);
        return;
    }
    // Stops a repeated value from causing another round of signals. With 12 stored, a new 30
    // passes: an own card emits modified, a foreign one emits seeked so that its playback follows
    // to second 30.
    if (seconds == m_playPosition)
        return;
    m_playPosition = seconds;
    if (isOwn())
        emit modified();
    if (m_widget)
        m_widget->setPlayPosition(seconds);
    if (!isOwn())
        emit seeked();
}

void BoardMediaObject::setDuration(int seconds)
{
    if (seconds < 0 || seconds == m_duration)
        return;
    m_duration = seconds;
    if (m_widget)
        m_widget->setDuration(seconds);
}

void BoardMediaObject::setLoop(bool loop)
{
    if (loop == m_loop)
        return;
    m_loop = loop;
    if (m_widget)
        m_widget->setLoop(loop);
}

void BoardMediaObject::setPlaying(bool playing)
{
    // played or paused goes out only on a real change, so setting the same state twice does not
    // start or pause twice. The widget is set regardless, which brings it back in line with the
    // state.
    if (playing != m_playing) {
        m_playing = playing;
        if (playing)
            emit played();
        else
            emit paused();
    }
    if (m_widget)
        m_widget->setPlaying(playing);
}

void BoardMediaObject::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_widget)
        m_widget->setName(name);
}

void BoardMediaObject::setUrl(const QString &url)
{
    m_url = url;
}

void BoardMediaObject::addShadow(qreal dx, qreal dy, qreal blur, const QColor &color)
{
    if (blur == 0)
        return;
    auto *effect = new QGraphicsDropShadowEffect(this);
    effect->setColor(color);
    effect->setOffset(dx, dy);
    // The radius grows with the pixel ratio: a blur of 16 becomes 32 at a ratio of 2. The offset
    // is passed on unscaled.
    effect->setBlurRadius(blur * qApp->devicePixelRatio());
    setGraphicsEffect(effect);
}

void BoardMediaObject::suspend()
{
    if (!isOwn() || !m_playing)
        return;
    // Remembers that the pause came from here. A card the user had already paused returns above
    // without the flag, so resume leaves it paused.
    m_suspendedWhilePlaying = true;
    m_playing = false;
    if (m_widget)
        m_widget->setPlaying(false);
    emit paused();
    emit changed();
}

void BoardMediaObject::resume()
{
    if (!isOwn() || !m_suspendedWhilePlaying)
        return;
    // Cleared before playing, so a second resume without a new suspend does nothing.
    m_suspendedWhilePlaying = false;
    onPlayButtonClicked();
}

void BoardMediaObject::onPositionChanged(QPointF position)
{
    BoardStandardObject::onPositionChanged(position);
    if (isEditable())
        emit modified();
}

QVariant BoardMediaObject::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // The item asks before it moves, and the returned value becomes its position. Only an
    // editable, selected card without a shown frame is limited; other moves pass through
    // unchanged.
    if (change == ItemPositionChange && isEditable() && isSelected() && !isBoundingBoxShown()) {
        if (const BoardView *view = boardView()) {
            // A dragged card stays inside the visible part of its view.
            const QRectF visible = sceneToLayer(QRectF(view->visibleRect()));
            const QRectF bounds = boardBoundingRect();
            const double right = visible.right() - bounds.width();
            const double bottom = visible.bottom() - bounds.height();
            QPointF p = value.toPointF();
            if (!visible.isEmpty() && (p.x() < visible.left() || p.x() > right
                                       || p.y() < visible.top() || p.y() > bottom)) {
                // With a visible range of 0 to 1000 and a card 300 wide, right is 700 and a drag
                // to 850 ends at 700. For a card wider than the view right lies below left; qMax
                // then keeps the range valid for qBound and pins the card to the left edge. The
                // same holds for the height.
                p.setX(qBound(visible.left(), p.x(), qMax(visible.left(), right)));
                p.setY(qBound(visible.top(), p.y(), qMax(visible.top(), bottom)));
                return BoardStandardObject::itemChange(change, p);
            }
        }
    }
    return BoardStandardObject::itemChange(change, value);
}

// --- cards ---------------------------------------------------------------------------------

BoardAVMediaObject::BoardAVMediaObject(bool lazy, BoardMediaWidget *widget, BoardLayer *layer)
    : BoardMediaObject(lazy, widget, layer)
    , m_cardWidget(widget)
{
    // Queued so that it runs from the event loop, after the derived constructor is done. During
    // this constructor virtual calls do not reach the derived class yet.
    QMetaObject::invokeMethod(this, &BoardStandardObject::buildBoundingBox, Qt::QueuedConnection);
}

QRectF BoardAVMediaObject::boardBoundingRect() const
{
    return m_cardWidget ? m_cardWidget->boundingRect() : QRectF();
}

BoardBoundingBox *BoardAVMediaObject::createBoundingBox()
{
    // An existing frame is handed back, so repeated calls do not create a second one.
    if (BoardBoundingBox *frame = boundingBox())
        return frame;
    return new BoardStaticBoundingBox(this);
}

BoardAudioMediaObject::BoardAudioMediaObject(BoardLayer *layer)
    : BoardAVMediaObject(true, new BoardAudioMediaWidget, layer)
{
    // Black at an alpha of 0x2B, 43 of 255, is about 17 percent opaque.
    addShadow(0, 3, 16, QColor(0, 0, 0, 0x2B));
}

BoardAudioMediaWidget *BoardAudioMediaObject::audioWidget() const
{
    // The cast is unchecked and relies on the constructor, which passes a BoardAudioMediaWidget to
    // the base.
    return static_cast<BoardAudioMediaWidget *>(widget());
}

BoardVideoMediaObject::BoardVideoMediaObject(BoardLayer *layer)
    : BoardAVMediaObject(false, new BoardVideoMediaWidget, layer)
{
    addShadow(0, 4, 14, QColor(0, 0, 0, 0x44));
}

BoardVideoMediaObject::~BoardVideoMediaObject() = default;

BoardVideoMediaWidget *BoardVideoMediaObject::videoWidget() const
{
    return static_cast<BoardVideoMediaWidget *>(widget());
}

QString BoardVideoMediaObject::iconCachePath() const
{
    if (!QUrl(m_iconUrl).isValid())
        return QString();
    return boardCoursewareCachePath(m_iconUrl, boardContext()->coursewareCacheDir());
}

void BoardVideoMediaObject::setIcon(const QString &source, BoardIconOrigin origin)
{
    // A card without icon yet sends none.
    if (source.isEmpty())
        return;
    if (source.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        // The address already in use is not looked up or downloaded again.
        if (source == m_iconUrl)
            return;
        if (!isBoardWebSource(source)) {
            qCWarning(lcMedia) << "[Board] video icon refused, not a web address:"
                               << Media::displaySource(source);
            return;
        }
        // Stored before the next line, because iconCachePath derives the file name from m_iconUrl.
        // A refused address has returned above and leaves the old one in place.
        m_iconUrl = source;
        const QString cache = iconCachePath();
        if (cache.isEmpty())
            return;
        if (QFileInfo(cache).isFile()) {
            videoWidget()->showIcon(cache);
            return;
        }
        // A newer address replaces a download still under way. The handlers below delete the
        // download they captured, not m_iconDownload, so a late report of the old one cannot
        // remove the new one.
        if (m_iconDownload)
            m_iconDownload->deleteLater();
        auto *download = new DownloadHelper(this);
        m_iconDownload = download;
        connect(download, &DownloadHelper::signal_downloadFileSucceed, this,
                [this, download](const QString &file) {
                    videoWidget()->showIcon(file);
                    download->deleteLater();
                });
        connect(download, &DownloadHelper::signal_downloadFileNetError, this,
                [download](const QString &, int code, const QString &message) {
                    qCWarning(lcMedia) << "[Board] video icon download failed:" << code << message;
                    download->deleteLater();
                });
        download->DownloadFile(m_iconUrl, cache);
        return;
    }
    // A local path from anyone but the capture could make this program upload any file.
    if (origin != BoardIconOrigin::Capture) {
        qCWarning(lcMedia) << "[Board] video icon refused, a local file from outside";
        return;
    }
    if (source == m_iconPath)
        return;
    // Kept for onFileUploaded, which copies this file into the cache once the upload has given it
    // an address.
    m_iconPath = source;
    emit snapshotted(source);
    videoWidget()->showIcon(source);
}

void BoardVideoMediaObject::onFileUploaded(const QString &url)
{
    // Set first, since the cache path below is made from the new address.
    m_iconUrl = url;
    if (m_iconPath.isEmpty() || !QFileInfo(m_iconPath).isFile())
        return;
    const QString cache = iconCachePath();
    if (cache.isEmpty())
        return;
    // QFile::copy does not overwrite, so an older file of that name has to go first. With the
    // snapshot in the cache, a card given this address finds it there and needs no download.
    // modified is emitted only after a successful copy.
    if (QFileInfo::exists(cache))
        QFile::remove(cache);
    if (QFile::copy(m_iconPath, cache))
        emit modified();
}

} // namespace OV
