#pragma once

#include <QObject>

namespace OV {
namespace Media {

class PlayerBackend;

// The audio side of a player: mute and volume, applied to the current and every later source.
class AudioOutput final : public QObject
{
    Q_OBJECT

public:
    explicit AudioOutput(PlayerBackend *backend, QObject *parent = nullptr);

    void setMute(bool mute);
    bool isMute() const { return m_mute; }
    // 0.0 to 1.0.
    void setVolume(qreal volume);
    qreal volume() const { return m_volume; }

signals:
    void muteChanged(bool mute);
    void volumeChanged(qreal volume);

private:
    PlayerBackend *m_backend;
    bool m_mute = false;
    qreal m_volume = 1.0;
};

} // namespace Media
} // namespace OV
