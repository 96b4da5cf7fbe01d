/*
 * Plays one short sound through an AVPlayer that it owns as a child object, handing on the
 * player's errors as its own signal.
 */
#include "base/player/shortsound.h"

#include "base/player/audiooutput.h"
#include "base/player/avplayer.h"

#include <QtDebug>

namespace OV {
namespace Media {

ShortSound::ShortSound(const QString &source, QObject *parent)
    : QObject(parent), m_player(new AVPlayer(this))
{
    m_player->setMediaEndAction(MediaEndAction_KeepDisplay);
    connect(m_player, &AVPlayer::error, this, [this](const AVError &error) {
        qInfo() << "ShortSound, cannot play" << displaySource(m_source) << ":" << error.string();
        emit failed(error);
    });
    // Comes after the connection, so that an error raised while the source is being set is already
    // heard. The default empty source equals the initial m_source, so setSource() returns at once
    // and the player is given no file.
    setSource(source);
}

ShortSound::~ShortSound()
{
    m_player->stop();
}

void ShortSound::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_player->stop();
    m_player->setFile(source);
}

void ShortSound::setMuted(bool muted)
{
    m_player->audio()->setMute(muted);
}

bool ShortSound::isMuted() const
{
    return m_player->audio()->isMute();
}

void ShortSound::play()
{
    if (m_source.isEmpty())
        return;
    m_player->play();
}

void ShortSound::stop()
{
    m_player->stop();
}

bool ShortSound::isPlaying() const
{
    return m_player->state() == AVPlayer::PlayingState;
}

} // namespace Media
} // namespace OV
