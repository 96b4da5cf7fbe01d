/*
 * Shows one congratulation and then removes itself. The constructor prepares a transparent banner
 * and requests the picture; the first show event starts the entry animation and the stay timer
 * together, and the timer leads to fadeOut. The closed signal goes out before the widget closes,
 * so a listener can put up the next banner while this one still exists.
 */
#include "orvane/classroomwindow/score/congratulationwidget.h"

#include "base/locale.h"
#include "base/widgets/labels.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/common/picture/picturecache.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

namespace OV {

CongratulationWidget::CongratulationWidget(const GetGiftItemNotifyResp &record, QWidget *parent)
    : QFrame(parent)
    , m_picture(new RoundImgLabel(this))
    , m_text(new QLabel(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_showAnimation(new QParallelAnimationGroup(this))
    , m_downloader(new DownloadHelper(this))
{
    setObjectName(QStringLiteral("CongratulationWidget"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(235, 50);

    m_picture->setFixedSize(36, 36);
    m_picture->setRadius(6, 6);
    m_picture->move(191, 8);

    m_text->setObjectName(QStringLiteral("CongratulationWidget_line1"));
    // A peer's name is shown as it is, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    // The text spans x 15 to 181 at most, 10 px short of the picture at 191; a longer name is cut
    // off.
    m_text->setMaximumWidth(166);
    m_text->move(15, 15);
    m_text->setText(Locale::instance().GetStringFromID(QStringLiteral("IDS_CONGRATULATION_SCORE")).arg(record.user_name));
    m_text->adjustSize();

    // Starts fully transparent so that nothing flashes up before the animation's first step.
    m_opacity->setOpacity(0.0);
    setGraphicsEffect(m_opacity);

    PictureCache::show(m_picture, m_downloader, record.item_url);
}

CongratulationWidget::~CongratulationWidget() = default;

void CongratulationWidget::onImgDownloadDone(const QString &filePath)
{
    // An unreadable file leaves the label's present picture alone.
    if (PictureCache::isReadableImage(filePath))
        m_picture->setImage(filePath);
}

void CongratulationWidget::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Show events come again when the widget is hidden and reshown; a second run would restart the
    // animation and add another timer.
    if (m_started)
        return;
    m_started = true;
    raise();
    // Centred once, at show time: in a parent 1000 wide, x is 500 - 117 = 383. Later parent
    // resizes do not move it.
    const int x = parentWidget() ? parentWidget()->width() / 2 - width() / 2 : 0;
    auto *rise = new QPropertyAnimation(this, "geometry", m_showAnimation);
    rise->setDuration(kShowMs);
    rise->setStartValue(QRect(x, 0, 235, 50));
    // Qt's y grows downward, so the banner slides down from the top edge to y 55.
    rise->setEndValue(QRect(x, 55, 235, 50));
    auto *fadeIn = new QPropertyAnimation(m_opacity, "opacity", m_showAnimation);
    fadeIn->setDuration(kShowMs);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    m_showAnimation->addAnimation(rise);
    m_showAnimation->addAnimation(fadeIn);
    // The entry's 250 ms count towards the 3000 ms stay, so the banner is fully opaque for about
    // 2750 ms.
    m_showAnimation->start();
    // A coarse timer may fire 5 % early, which would cut the stay short.
    QTimer::singleShot(kStayMs, Qt::PreciseTimer, this, &CongratulationWidget::fadeOut);
}

void CongratulationWidget::fadeOut()
{
    auto *fade = new QPropertyAnimation(m_opacity, "opacity", this);
    fade->setDuration(kFadeOutMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        emit closed();
        // WA_DeleteOnClose makes this the end of the banner and its children.
        close();
    });
    fade->start();
}

} // namespace OV
