/*
 * Builds a drop shadow from eight images around a white body and offers it as a dialog and as a
 * plain frame. Both widgets paint it in their paintEvent and keep their content frame inside
 * layout margins as wide as the shadow, so child widgets do not cover it. The dialog can also
 * attach itself to a classroom window, recognised by its class name: a small follower object then
 * turns the stays-on-top flag on and off as that window signals entering and leaving full screen.
 */
#include "base/widgets/shadowdlg.h"

#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <array>

namespace OV {

namespace {

// The values index the pixmap array below, so both must keep the same order; PieceCount is the
// array's size.
enum ShadowPiece { Left, Right, Top, Bottom, LeftTop, RightTop, RightBottom, LeftBottom, PieceCount };

// Loaded once, on first use, and kept for the life of the process.
const std::array<QPixmap, PieceCount> &shadowPixmaps()
{
    // A QPixmap needs a running QGuiApplication, so the images are loaded inside the function
    // rather than at static initialisation.
    static const std::array<QPixmap, PieceCount> pixmaps = {
        QPixmap(QStringLiteral(":/Image/Common/shadow_left.png")),
        QPixmap(QStringLiteral(":/Image/Common/shadow_right.png")),
        QPixmap(QStringLiteral(":/Image/Common/shadow_top.png")),
        QPixmap(QStringLiteral(":/Image/Common/shadow_bottom.png")),
        QPixmap(QStringLiteral(":/Image/Common/shadow_left_top.png")),
        QPixmap(QStringLiteral(":/Image/Common/shadow_right_top.png")),
        QPixmap(QStringLiteral(":/Image/Common/shadow_right_bottom.png")),
        QPixmap(QStringLiteral(":/Image/Common/shadow_left_bottom.png")),
    };
    return pixmaps;
}

void drawPiece(QPainter &painter, ShadowPiece piece, const QRect &target)
{
    // A missing image or an empty target draws nothing. With a 5 px shadow, a widget 8 px wide
    // gives a top edge of 8 - 10 = -2 px, which is skipped.
    const QPixmap &pixmap = shadowPixmaps()[piece];
    if (pixmap.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    painter.drawPixmap(target.topLeft(),
                       pixmap.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// Connected by signature, so the kit needs no link to the classroom window's library.
class ClassroomFollower final : public QObject
{
    Q_OBJECT

public:
    // The dialog is also the QObject parent, so the follower is deleted along with the widget it
    // points to.
    explicit ClassroomFollower(QWidget *dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
    }

public slots:
    void onEnterFullScreen() { setStaysOnTop(true); }
    void onRestoreNormalWindow() { setStaysOnTop(false); }

private:
    void setStaysOnTop(bool on)
    {
        // Changing a window flag hides a visible widget, so visibility is read first and restored
        // afterwards. A dialog that was hidden stays hidden.
        const bool wasVisible = m_dialog->isVisible();
        m_dialog->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (wasVisible)
            m_dialog->show();
    }

    QWidget *m_dialog;
};

} // namespace

// Edges are stretched between the fixed s x s corners. For a 100 x 60 widget with s = 5, the left
// edge is 5 x 50 at (0, 5) and the white body 90 x 50 at (5, 5).
void drawWindowShadow(QPainter &painter, const QSize &size, int s)
{
    const int w = size.width();
    const int h = size.height();
    drawPiece(painter, Left, QRect(0, s, s, h - 2 * s));
    drawPiece(painter, Right, QRect(w - s, s, s, h - 2 * s));
    drawPiece(painter, Top, QRect(s, 0, w - 2 * s, s));
    drawPiece(painter, Bottom, QRect(s, h - s, w - 2 * s, s));
    drawPiece(painter, LeftTop, QRect(0, 0, s, s));
    drawPiece(painter, RightTop, QRect(w - s, 0, s, s));
    drawPiece(painter, RightBottom, QRect(w - s, h - s, s, s));
    drawPiece(painter, LeftBottom, QRect(0, h - s, s, s));
    // With a pen, drawRect would reach one pixel further right and down, into the shadow.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(s, s, w - 2 * s, h - 2 * s));
}

ShadowDlg::ShadowDlg(QWidget *parent)
    : MovableFramelessDlg(parent)
{
    // Lets the transparent parts of the shadow show what lies behind the dialog.
    setAttribute(Qt::WA_TranslucentBackground);
    // The body starts one shadow width inside the widget's edge, so the button margins grow by the
    // same amount.
    setButtonRightMargin(buttonRightMargin() + m_shadowWidth);
    setButtonTopMargin(buttonTopMargin() + m_shadowWidth);
    m_contentFrame = new QFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_shadowWidth, m_shadowWidth, m_shadowWidth, m_shadowWidth);
    layout->addWidget(m_contentFrame);
    if (parent)
        followClassroomFullScreen(parent);
}

ShadowDlg::~ShadowDlg() = default;

void ShadowDlg::followClassroomFullScreen(QWidget *widget)
{
    QWidget *top = widget ? widget->window() : nullptr;
    if (!top || !top->inherits("OV::ClassroomWindow"))
        return;
    // The follower is reused because Qt::UniqueConnection only recognises a repeat with the same
    // receiver; a new one per call would be connected again.
    if (!m_follower)
        m_follower = new ClassroomFollower(this);
    connect(top, SIGNAL(signal_enterFullScreen()), m_follower, SLOT(onEnterFullScreen()),
            Qt::UniqueConnection);
    connect(top, SIGNAL(signal_restoreNormalWindow()), m_follower,
            SLOT(onRestoreNormalWindow()), Qt::UniqueConnection);
}

void ShadowDlg::drawShadow(QPainter &painter)
{
    drawWindowShadow(painter, size(), m_shadowWidth);
}

void ShadowDlg::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class handles the same event, as a
        // widget takes one active painter at a time.
        QPainter painter(this);
        drawShadow(painter);
    }
    QWidget::paintEvent(event);
}

ShadowView::ShadowView(QWidget *parent)
    : QFrame(parent)
{
    m_contentFrame = new QFrame(this);
    m_contentFrame->setObjectName(QStringLiteral("ShadowViewContent"));
    auto *layout = new QVBoxLayout(this);
    // The margin must equal the shadow width that paintEvent passes to drawWindowShadow.
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_contentFrame);
}

ShadowView::~ShadowView() = default;

void ShadowView::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        drawWindowShadow(painter, size(), 5);
    }
    QFrame::paintEvent(event);
}

} // namespace OV

#include "shadowdlg.moc"
