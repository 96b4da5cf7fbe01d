/*
 * Stores mute and volume and tells the backend before signalling; an unchanged value does neither.
 */
#include "base/player/audiooutput.h"

#include "base/player/playerbackend.h"

namespace OV {
namespace Media {

AudioOutput::AudioOutput(PlayerBackend *backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
}

void AudioOutput::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    m_mute = mute;
    m_backend->setMuted(mute);
    emit muteChanged(mute);
}

void AudioOutput::setVolume(qreal volume)
{
    // Clamped before the comparison, so 1.5 at full volume changes nothing and emits nothing.
    volume = qBound(0.0, volume, 1.0);
    if (qFuzzyCompare(volume, m_volume))
        return;
    m_volume = volume;
    m_backend->setVolume(volume);
    emit volumeChanged(volume);
}

} // namespace Media
} // namespace OV
