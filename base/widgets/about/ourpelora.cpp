/*
 * Shows the credits box, which plays looped music and fades in the names from one locale string.
 * The constructor splits the string into m_names and starts the music; showEvent starts the chain
 * in showNextName, where the end of each fade calls the method again until the list is empty.
 * Closing the box deletes it, and the destructor then stops the music.
 */
#include "base/widgets/about/ourpelora.h"

#include "base/locale.h"
#include "base/player/avplayer.h"
#include "base/widgets/flowlayout.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QtDebug>

namespace OV {

namespace {

int g_nameFadeMs = 500;

} // namespace

void OurPelora::setNameFadeMs(int fadeMs)
{
    // Read when a name starts to fade, so a change takes effect from the next name on.
    g_nameFadeMs = qMax(1, fadeMs);
}

OurPelora::OurPelora(QWidget *parent) : MaskLayerDlg(parent), m_music(new Media::AVPlayer(this))
{
    initWindowButtons(CloseButton);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("OurPelora"));
    setFixedSize(610, 510);

    auto *declaration = new QLabel(contentFrame());
    declaration->setStyleSheet(
        QStringLiteral("QLabel{border-image: url(:/Image/OurPelora/declaration.png);}"));
    declaration->setFixedSize(324, 87);
    declaration->move(37, 97);

    auto *portrait = new QLabel(contentFrame());
    portrait->setStyleSheet(
        QStringLiteral("QLabel{border-image: url(:/Image/OurPelora/portrait.png);}"));
    portrait->setFixedSize(179, 217);
    portrait->move(389, 42);

    auto *panel = new QFrame(contentFrame());
    panel->setObjectName(QStringLiteral("OurPeloraList"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#OurPeloraList{border-image: url(:/Image/OurPelora/our_name.png);}"));
    panel->setFixedSize(502, 193);
    panel->move(54, 282);
    m_namesLayout = new FlowLayout(panel, -1, 20, 6);
    m_namesLayout->setContentsMargins(26, 36, 26, 0);

    // A split keeps empty parts: two spaces in a row give an empty name.
    m_names = Locale::instance().GetStringFromID(QStringLiteral("IDS_NAMES_LINE")).split(QLatin1Char(' '));

    // Without the file or an audio device the credits simply stay silent.
    connect(m_music, &Media::AVPlayer::error, this, [](const Media::AVError &error) {
        qInfo() << "OurPelora, music unavailable:" << error.string();
    });
    // The error handler is connected before play, so a failure reported during the call is logged
    // too.
    m_music->setRepeat(-1);
    m_music->play(QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/background2.mp3"));
}

OurPelora::~OurPelora()
{
    if (m_music->isPlaying())
        m_music->stop();
}

void OurPelora::showEvent(QShowEvent *event)
{
    // A second showing while names are still fading in must not start a second chain.
    if (!m_fading)
        showNextName();
    MaskLayerDlg::showEvent(event);
}

void OurPelora::showNextName()
{
    // The chain ends here. Names are taken out of the list as they appear, so showing the same box
    // again adds none twice.
    if (m_names.isEmpty()) {
        m_fading = false;
        return;
    }
    m_fading = true;
    auto *label = new QLabel(m_names.takeFirst());
    label->setStyleSheet(QStringLiteral("QLabel{font-size: 12px; color: #000000;}"));
    // An empty name gets a label of this width and a full fade as well, so a double space in the
    // string leaves a gap and a pause.
    label->setFixedWidth(38);
    m_namesLayout->addWidget(label);

    auto *effect = new QGraphicsOpacityEffect(label);
    // Fully transparent before the effect is attached, so the name does not flash up ahead of its
    // fade.
    effect->setOpacity(0);
    label->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", label);
    fade->setDuration(g_nameFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Makes the names strictly sequential: at 500 ms each, ten names take about 5 seconds.
    connect(fade, &QPropertyAnimation::finished, this, &OurPelora::showNextName);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace OV
