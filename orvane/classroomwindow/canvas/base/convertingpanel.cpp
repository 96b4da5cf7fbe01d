/*
 * Shows a centred column of picture, tip and detail text, and switches it between a converting and
 * a failed look. The constructor creates the widgets once; setState then changes their contents
 * and visibility.
 */
#include "orvane/classroomwindow/canvas/base/convertingpanel.h"

#include "base/locale.h"
#include "base/widgets/labels.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"

#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QVBoxLayout>

namespace OV {

ConvertingPanel::ConvertingPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ConvertingPanel"));
    m_animation = new MovieLabel(this);
    m_animation->setFixedSize(48, 48);
    m_movie = new QMovie(QStringLiteral(":/Image/Common/loading.gif"), QByteArray(), this);
    m_movie->setScaledSize(QSize(48, 48));
    m_tip = new QLabel(this);
    m_tip->setObjectName(QStringLiteral("ConvertingPanelTip"));
    m_detail = new QLabel(fileSystemToolTip(), this);
    m_detail->setObjectName(QStringLiteral("ConvertingPanelDetail"));
    // Keeps Qt from guessing at markup, so the text appears character by character as given.
    m_detail->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(m_animation, 0, Qt::AlignHCenter);
    layout->addSpacing(50);
    layout->addWidget(m_tip, 0, Qt::AlignHCenter);
    layout->addSpacing(50);
    layout->addWidget(m_detail, 0, Qt::AlignHCenter);
    layout->addStretch();
    // Comes last because setState uses all the widgets made above, and the tip has no text until
    // then.
    setState(0);
}

void ConvertingPanel::setState(int state)
{
    const Locale &locale = Locale::instance();
    if (state == 0) {
        m_animation->setMovie(m_movie);
        m_movie->start();
        m_tip->setText(locale.GetStringFromID(QStringLiteral("IDS_CONVERTING_TIP")));
        m_detail->hide();
        return;
    }
    m_animation->setMovie(nullptr);
    // A running movie would go on decoding frames behind the failed picture. State 0 starts it
    // again.
    m_movie->stop();
    m_animation->setPixmap(QPixmap(QStringLiteral(":/Image/Common/convert_failed.png"))
                               .scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_tip->setText(locale.GetStringFromID(QStringLiteral("IDS_COVERT_FAILED_TIP")));
    m_detail->show();
}

} // namespace OV
