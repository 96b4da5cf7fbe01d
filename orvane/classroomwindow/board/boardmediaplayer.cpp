/*
 * Presents a video on the board as two stacked items: the picture below and a proxy widget with
 * the controls above it. User input travels up from the controls as signals; the player object
 * answers by changing its flags, size or position and hands the same size down to both items. The
 * controls come in two layouts that buildLayout creates from scratch, so a control pointer is null
 * whenever the current layout lacks that control. A new player has neither a size nor controls:
 * resetSize or setPlayerSize gives it the first, setSelectedState the second. Sizes are kept in
 * layer units throughout.
 */
#include "orvane/classroomwindow/board/boardmediaplayer.h"

#include "base/locale.h"
#include "base/player/graphicsitemrenderer.h"
#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardscene.h"

#include <QFrame>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneResizeEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

namespace OV {

// --- renderer ------------------------------------------------------------------------------

BoardPlayerRenderer::BoardPlayerRenderer(BoardMediaObject *player)
    : QObject(player)
{
    m_videoItem = new Media::GraphicsItemRenderer(player);
}

BoardPlayerRenderer::~BoardPlayerRenderer() = default;

void BoardPlayerRenderer::resize(const QSizeF &size)
{
    if (!m_videoItem)
        return;
    // Whole pixels down, so the video never reaches past the player's edge.
    const QSizeF fitted =
        m_aspect.isValid() ? QSizeF(m_aspect).scaled(size, Qt::KeepAspectRatio) : size;
    // The tiny addition guards the truncation: a width that rounding left at 887.9999999999 still
    // becomes 888, not 887. With a 16:9 aspect, a player of 1000 × 500 gives a fitted width of
    // 888.89 and so a picture of 888 × 500.
    const QSize target(int(fitted.width() + 1e-9), int(fitted.height() + 1e-9));
    m_videoItem->resizeRenderer(target);
}

void BoardPlayerRenderer::setZValue(qreal z)
{
    if (m_videoItem)
        m_videoItem->setZValue(z);
}

// --- controls ------------------------------------------------------------------------------

namespace {

// The parent owns the new widget, so controls made here are deleted together with their frame.
template <class T>
T *named(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Looked up at each layout build; a label already on screen keeps its text until the next build.
QString replayText()
{
    return Locale::instance().GetStringFromID(QStringLiteral("IDS_PLAYER_REPLAY"));
}

} // namespace

// Starts without a frame. Until buildLayout has run, the setters store seconds in m_time or find
// null pointers and skip them.
BoardPlayerMediaWidget::BoardPlayerMediaWidget(QGraphicsItem *parent)
    : BoardMediaWidget(parent)
    , m_time(QStringLiteral("#FFFFFF"), QStringLiteral("#FFFFFF"), QStringLiteral(" / "))
{
}

BoardPlayerMediaWidget::~BoardPlayerMediaWidget() = default;

// Only forgets the pointers; the widgets still belong to the old frame. The seconds held by m_time
// survive, which lets buildLayout write them into a new label.
void BoardPlayerMediaWidget::clearControls()
{
    m_frame = m_topFrame = m_bottomFrame = m_replayFrame = m_finishFrame = nullptr;
    m_finishLabel = m_nameLabel = m_replayLabel = nullptr;
    m_time.setControls(nullptr, nullptr);
    m_playButton = m_closeButton = m_replayButton = m_enterMaxButton = m_leaveMaxButton = nullptr;
}

// Replaces all controls with those of the chosen layout. Whatever the old controls showed, such as
// the name or the replay overlay, is not carried over, so the caller has to set it again.
void BoardPlayerMediaWidget::buildLayout(bool full)
{
    QPointer<QWidget> old = widget();
    clearControls();
    m_full = full;
    m_frame = new QFrame;
    m_frame->setObjectName(QStringLiteral("PlayerFrame"));
    if (full) {
        m_topFrame = named<QFrame>(m_frame, "PlayerTopFrame");
        m_bottomFrame = named<QFrame>(m_frame, "PlayerBottomFrame");
        m_replayFrame = named<QFrame>(m_frame, "PlayerReplayFrame");
        m_replayFrame->hide();
        m_nameLabel = named<QLabel>(m_frame, "PlayerNameLabel");
        m_nameLabel->setAlignment(Qt::AlignCenter);
        auto *timeLabel = named<QLabel>(m_frame, "PlayerTimeLabel");
        timeLabel->resize(130, 25);
        timeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_replayLabel = named<QLabel>(m_replayFrame, "PlayerReplayLabel");
        m_replayLabel->resize(72, 25);
        m_replayLabel->setAlignment(Qt::AlignCenter);
        m_replayLabel->setText(replayText());
        auto *slider = new QSlider(Qt::Horizontal, m_frame);
        slider->setObjectName(QStringLiteral("PlayerTimeSlider"));
        slider->hide();
        m_time.setControls(slider, timeLabel);
        m_playButton = named<QPushButton>(m_frame, "PlayerPlayButton");
        m_playButton->resize(84, 84);
        m_playButton->hide();
        m_closeButton = named<QPushButton>(m_frame, "PlayerCloseButton");
        m_closeButton->resize(50, 50);
        m_replayButton = named<QPushButton>(m_replayFrame, "PlayerReplayButton");
        m_replayButton->resize(84, 84);
        m_enterMaxButton = named<QPushButton>(m_frame, "PlayerEnterMaxButton");
        m_enterMaxButton->resize(50, 50);
        m_leaveMaxButton = named<QPushButton>(m_frame, "PlayerLeaveMaxButton");
        m_leaveMaxButton->resize(50, 50);
        m_leaveMaxButton->hide();
        // The replay frame covers the whole player when shown, so it is raised over the time,
        // slider and play button. The name, close and maximize controls are raised after it to
        // stay visible and clickable on top of it.
        m_replayFrame->raise();
        m_nameLabel->raise();
        m_closeButton->raise();
        m_enterMaxButton->raise();
        m_leaveMaxButton->raise();
        slider->setCursor(Qt::PointingHandCursor);
        for (QPushButton *button : {m_playButton, m_closeButton, m_replayButton,
                                    m_enterMaxButton, m_leaveMaxButton})
            button->setCursor(Qt::PointingHandCursor);

        // sliderMoved reports drags only; a press anywhere on the slider is caught through the
        // event filter.
        slider->installEventFilter(this);
        connect(m_playButton, &QPushButton::clicked, this, &BoardMediaWidget::playButtonClicked);
        connect(m_closeButton, &QPushButton::clicked, this,
                &BoardPlayerMediaWidget::closeButtonClicked);
        connect(m_replayButton, &QPushButton::clicked, this,
                &BoardPlayerMediaWidget::replyButtonClicked);
        connect(m_enterMaxButton, &QPushButton::clicked, this,
                &BoardPlayerMediaWidget::enterMaxButtonClicked);
        connect(m_leaveMaxButton, &QPushButton::clicked, this,
                &BoardPlayerMediaWidget::leaveMaxButtonClicked);
        connect(slider, &QSlider::sliderMoved, this, &BoardPlayerMediaWidget::onTimeSliderMoved);
        connect(slider, &QSlider::sliderReleased, this,
                &BoardPlayerMediaWidget::onTimeSliderReleased);
    } else {
        m_playButton = named<QPushButton>(m_frame, "PlayerPlayButton");
        m_playButton->resize(82, 82);
        m_playButton->hide();
        // The button is neither enabled nor connected: here it is just a sign that the video is
        // not playing.
        m_playButton->setEnabled(false);
        m_finishFrame = named<QFrame>(m_frame, "PlayerFinishFrame");
        m_finishFrame->hide();
        m_finishLabel = named<QLabel>(m_finishFrame, "PlayerFinishLabel");
        m_finishLabel->resize(170, 48);
        m_finishLabel->setAlignment(Qt::AlignCenter);
        m_finishLabel->setText(replayText());
    }
    // Read before the swap, because the proxy takes over the geometry of the widget it is given.
    const QSizeF current = size();
    // The proxy lets go of the previous frame without deleting it. It is deleted later rather than
    // at once, so that a control whose own signal led to this call outlives its handler.
    setWidget(m_frame);
    // The frame replaced is no longer shown; it goes with its controls.
    if (old && old != m_frame)
        old->deleteLater();
    if (!current.isEmpty())
        resize(current);
    // Resizing to the size already held sends no resize event, so the new controls are placed here
    // in any case.
    layoutControls(int(size().width()), int(size().height()));
    // The new label is still empty; this fills it from the seconds kept across the rebuild.
    if (full)
        m_time.write();
}

// False in the viewer layout even after the end, since that layout has no replay frame.
bool BoardPlayerMediaWidget::isReplayShown() const
{
    // Asked of the control itself: the whole widget may be hidden off hover.
    return m_replayFrame && !m_replayFrame->isHidden();
}

// The hidden enter button doubles as the record of the maximized state, which layoutControls reads
// back. The buttons therefore have to be switched before the controls are placed.
void BoardPlayerMediaWidget::setMaxState(bool maximized)
{
    if (m_enterMaxButton)
        m_enterMaxButton->setHidden(maximized);
    if (m_leaveMaxButton)
        m_leaveMaxButton->setVisible(maximized);
    layoutControls(int(size().width()), int(size().height()));
}

// During a drag only the shown time follows the handle; progressSliderDragged waits for the
// release.
void BoardPlayerMediaWidget::onTimeSliderMoved()
{
    m_time.onSliderMoved();
}

void BoardPlayerMediaWidget::onTimeSliderReleased()
{
    reportSliderRelease(m_time);
}

// The slider press is observed, not consumed: the base class still gets the event and decides what
// happens to it.
bool BoardPlayerMediaWidget::eventFilter(QObject *watched, QEvent *event)
{
    filterSliderPress(m_time, watched, event);
    return BoardMediaWidget::eventFilter(watched, event);
}

// Sees the events of the player item, on which the constructor installed this filter. A visible
// play button means the video is stopped, so a click plays; otherwise it pauses. While the replay
// overlay is up, clicks on the video do nothing and the replay button is the way to restart.
bool BoardPlayerMediaWidget::sceneEventFilter(QGraphicsItem *watched, QEvent *event)
{
    if (event->type() == QEvent::GraphicsSceneMouseRelease && !isReplayShown()) {
        const auto *release = static_cast<QGraphicsSceneMouseEvent *>(event);
        // Tells a click from a drag that moves the player. The distance is the sum of both axes: 3
        // across and 1 down make 4, a click; 3 and 2 make 5, a drag.
        const QPointF moved = release->scenePos() - release->buttonDownScenePos(Qt::LeftButton);
        if (moved.manhattanLength() < kClickDistance) {
            if (m_playButton && !m_playButton->isHidden())
                emit playButtonClicked();
            else
                emit pauseButtonClicked();
        }
    }
    return BoardMediaWidget::sceneEventFilter(watched, event);
}

void BoardPlayerMediaWidget::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    BoardMediaWidget::resizeEvent(event);
    layoutControls(int(event->newSize().width()), int(event->newSize().height()));
}

// Places every control that exists for a player of w × h. The controls have fixed sizes, apart
// from the frames, name and slider, which follow the width. At 1632 × 918 the 84-pixel play button
// lands at (774, 417).
void BoardPlayerMediaWidget::layoutControls(int w, int h)
{
    if (!m_frame)
        return;
    // In the viewer layout there is no enter button, so the normal placement applies there.
    const bool maximized = m_enterMaxButton && m_enterMaxButton->isHidden();
    m_frame->setGeometry(0, 0, w, h);
    if (m_replayFrame)
        m_replayFrame->setGeometry(0, 0, w, h);
    if (m_finishFrame)
        m_finishFrame->setGeometry(0, 0, w, h);
    if (m_topFrame)
        m_topFrame->setGeometry(0, 0, w, 70);
    if (m_bottomFrame) {
        const int bottom = maximized ? 150 : 90;
        m_bottomFrame->setGeometry(0, h - bottom, w, bottom);
    }
    if (m_nameLabel)
        m_nameLabel->setGeometry(63, 14, w - 126, 25);
    // The baseline for time and slider rises by 81 when maximized. At height 918 the slider starts
    // at 898 and the 25-pixel time label at 871; at 1080 maximized, b is 999 and they start at 979
    // and 952.
    const int b = maximized ? h - 81 : h;
    if (QLabel *timeLabel = m_time.label())
        timeLabel->move(20, b - timeLabel->height() - 22);
    if (QSlider *slider = m_time.slider())
        slider->setGeometry(0, b - 20, w, 20);
    const auto centre = [w, h](QWidget *c) {
        if (c)
            c->move((w - c->width()) / 2, (h - c->height()) / 2);
    };
    centre(m_playButton);
    centre(m_replayButton);
    centre(m_finishLabel);
    // Hangs 20 pixels below the replay button, so the button must have been centred first.
    if (m_replayLabel && m_replayButton)
        m_replayLabel->move((w - m_replayLabel->width()) / 2,
                            m_replayButton->y() + m_replayButton->height() + 20);
    // Close and maximize stand either side of the middle with 30 pixels between them: at width
    // 1632 close starts at 831 and the 50-pixel enter button spans 751 to 801.
    if (m_closeButton)
        m_closeButton->move(w / 2 + 15, 60);
    if (m_enterMaxButton)
        m_enterMaxButton->move(w / 2 - m_enterMaxButton->width() - 15, 60);
    if (m_leaveMaxButton)
        m_leaveMaxButton->move(w / 2 - m_leaveMaxButton->width() - 15, 60);
}

void BoardPlayerMediaWidget::setPlayPosition(int seconds)
{
    m_time.setPosition(seconds);
}

// A duration arriving while the slider is held is dropped, not queued, so the range does not
// change under the user's hand.
void BoardPlayerMediaWidget::setDuration(int seconds)
{
    m_time.setDuration(seconds, true);
}

// The play button stays hidden while the replay overlay is up, whatever the state. Starting to
// play clears the viewer's end notice but not the replay overlay; that goes with setEnded(false).
void BoardPlayerMediaWidget::setPlaying(bool playing)
{
    if (m_playButton)
        m_playButton->setHidden(isReplayShown() ? true : playing);
    if (QSlider *slider = m_time.slider())
        slider->setEnabled(playing);
    if (playing && m_finishFrame)
        m_finishFrame->hide();
}

void BoardPlayerMediaWidget::setName(const QString &name)
{
    if (m_nameLabel)
        m_nameLabel->setText(name);
}

// Switches the end state of whichever layout is present: the replay overlay in the full one, the
// notice in the viewer's.
void BoardPlayerMediaWidget::setEnded(bool ended)
{
    if (ended)
        m_time.rewind();
    if (QSlider *slider = m_time.slider())
        slider->setEnabled(!ended);
    if (m_replayFrame) {
        // Away from the mouse the whole widget may be hidden, and the overlay inside it would not
        // be seen.
        if (ended)
            setVisible(true);
        m_replayFrame->setVisible(ended);
    }
    if (m_finishFrame)
        m_finishFrame->setVisible(ended);
}

// --- player --------------------------------------------------------------------------------

BoardPlayerMediaObject::BoardPlayerMediaObject(BoardLayer *layer)
    : BoardMediaObject(true, new BoardPlayerMediaWidget, layer)
{
    // The cast relies on widget() returning the BoardPlayerMediaWidget passed to the base above.
    m_playerWidget = static_cast<BoardPlayerMediaWidget *>(widget());
    m_renderer = new BoardPlayerRenderer(this);
    addShadow(0, 10, 45, QColor(0, 0, 0, 0x60));
    m_renderer->setAspect(QSize(16, 9));
    // Qt accepts a scene event filter only between items of the same scene, so both must be in it
    // by now.
    installSceneEventFilter(m_playerWidget);
    m_renderer->setZValue(0);
    m_playerWidget->setZValue(1);
    m_playerWidget->hide();
    // Focus given to the controls goes to the player item instead.
    m_playerWidget->setFocusProxy(this);
    connect(m_playerWidget, &BoardPlayerMediaWidget::closeButtonClicked, this,
            &BoardPlayerMediaObject::onCloseButtonClicked);
    connect(m_playerWidget, &BoardPlayerMediaWidget::replyButtonClicked, this,
            &BoardPlayerMediaObject::onReplayButtonClicked);
    connect(m_playerWidget, &BoardPlayerMediaWidget::enterMaxButtonClicked, this,
            &BoardPlayerMediaObject::onEnterMaxButtonClicked);
    connect(m_playerWidget, &BoardPlayerMediaWidget::leaveMaxButtonClicked, this,
            &BoardPlayerMediaObject::onLeaveMaxButtonClicked);
}

BoardPlayerMediaObject::~BoardPlayerMediaObject()
{
    // The widget filters this item's events; it must not see the item half destroyed.
    if (m_playerWidget)
        removeSceneEventFilter(m_playerWidget);
}

QSizeF BoardPlayerMediaObject::sceneSize() const
{
    return layerToScene(m_size);
}

QRectF BoardPlayerMediaObject::boardBoundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

// Rebuilds the controls for an editor or a viewer. The viewer layout is shown at once.
void BoardPlayerMediaObject::setSelectedState(bool editable)
{
    if (!m_playerWidget)
        return;
    m_playerWidget->buildLayout(editable);
    if (editable) {
        m_playerWidget->setDuration(duration());
        // A negative position from the player is shown as 0.
        m_playerWidget->setPlayPosition(qMax(0, playPosition()));
        m_playerWidget->setName(name());
        // The replay frame is hidden right after a build, so this hides the controls until the
        // mouse enters the player.
        m_playerWidget->setVisible(m_playerWidget->isReplayShown());
    } else {
        m_playerWidget->show();
    }
}

// Takes layer units and brings picture, controls and bounding box to the same size.
void BoardPlayerMediaObject::applySize(const QSizeF &size)
{
    // Must precede the change of m_size: boardBoundingRect returns that size, and the scene needs
    // warning before its answer changes.
    prepareGeometryChange();
    m_size = size;
    m_renderer->resize(size);
    m_playerWidget->resize(size);
    if (BoardBoundingBox *frame = boundingBox())
        frame->refresh();
    else
        buildBoundingBox();
}

void BoardPlayerMediaObject::setPlayerSize(const QSizeF &size, bool inLayerUnits)
{
    applySize(inLayerUnits ? size : sceneToLayer(size));
}

void BoardPlayerMediaObject::resetSize()
{
    applySize(QSizeF(kNormalWidth, kNormalHeight));
    centerInView();
}

BoardBoundingBox *BoardPlayerMediaObject::createBoundingBox()
{
    if (BoardBoundingBox *frame = boundingBox())
        return frame;
    auto *frame = new BoardRectangularBoundingBox(4, this);
    frame->setMinimumExtent(kMinimumEdge);
    connect(frame, &BoardBoundingBox::resized, this, &BoardPlayerMediaObject::onBoundingBoxResized);
    connect(frame, &BoardBoundingBox::resizing, this,
            &BoardPlayerMediaObject::onBoundingBoxResizing);
    return frame;
}

void BoardPlayerMediaObject::onBoundingBoxResized() {}

// Here the box leads and the player follows, the reverse of applySize, so the box is not refreshed
// in return.
void BoardPlayerMediaObject::onBoundingBoxResizing()
{
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(boundingBox());
    if (!frame)
        return;
    prepareGeometryChange();
    m_size = frame->innerRect().size();
    m_renderer->resize(m_size);
    m_playerWidget->resize(m_size);
}

// The scene is fetched first, so the notice does not depend on what discard does to the item. The
// player must still exist afterwards, since its pointer goes out with elementRemoved.
void BoardPlayerMediaObject::onCloseButtonClicked()
{
    BoardScene *scene = boardScene();
    discard();
    if (scene)
        emit scene->elementRemoved(this);
}

void BoardPlayerMediaObject::onReplayButtonClicked()
{
    // Called by name, so renaming that slot would not fail at compile time but leave the replay
    // button dead.
    QMetaObject::invokeMethod(this, "onPlayButtonClicked");
}

// Pins a maximized player in place and makes its box transparent. It leaves m_maximized to the
// callers, which set it first.
void BoardPlayerMediaObject::setMaximizedFlags(bool maximized)
{
    setFlag(ItemIsMovable, !maximized);
    setFlag(ItemIsFocusable, !maximized);
    if (BoardBoundingBox *frame = boundingBox())
        frame->setOpacity(maximized ? 0.0 : 1.0);
    m_playerWidget->setMaxState(maximized);
}

void BoardPlayerMediaObject::onEnterMaxButtonClicked()
{
    if (!m_maximized) {
        m_maximized = true;
        setMaximizedFlags(true);
    }
    // Saved before applySize and centerInView overwrite the size and position that leaving the
    // maximized state restores.
    m_normalRect = QRectF(pos(), m_size);
    applySize(QSizeF(kMaxWidth, kMaxHeight));
    centerInView();
    emit modified();
}

void BoardPlayerMediaObject::onLeaveMaxButtonClicked()
{
    if (m_maximized) {
        m_maximized = false;
        setMaximizedFlags(false);
    }
    // A player maximized through setMaximized has no saved rectangle and returns to 1632 × 918,
    // centred.
    if (m_normalRect.isEmpty()) {
        applySize(QSizeF(kNormalWidth, kNormalHeight));
        centerInView();
    } else {
        applySize(m_normalRect.size());
        setPosition(m_normalRect.topLeft());
    }
    // Cleared so that a later maximize through setMaximized cannot bring back an outdated
    // rectangle.
    m_normalRect = QRectF();
    emit modified();
}

// Unlike the button handlers, this emits no modified signal and changes neither size nor position.
void BoardPlayerMediaObject::setMaximized(bool maximized)
{
    if (maximized == m_maximized)
        return;
    m_maximized = maximized;
    setMaximizedFlags(maximized);
}

void BoardPlayerMediaObject::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    BoardMediaObject::hoverEnterEvent(event);
    m_playerWidget->show();
}

void BoardPlayerMediaObject::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    BoardMediaObject::hoverLeaveEvent(event);
    if (!m_playerWidget->isReplayShown())
        m_playerWidget->hide();
}

} // namespace OV
