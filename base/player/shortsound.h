#pragma once

#include "base/player/avtypes.h"

#include <QObject>

namespace OV {
namespace Media {

class AVPlayer;

// A short effect (a click, a jump, a chime). The source stays open between plays, so each
// play() starts again from the beginning at once. A source that cannot play is logged and
// reported by failed(); the caller goes on without sound.
class ShortSound final : public QObject
{
    Q_OBJECT

public:
    explicit ShortSound(const QString &source = QString(), QObject *parent = nullptr);
    ~ShortSound() override;

    void setSource(const QString &source);
    QString source() const { return m_source; }
    void setMuted(bool muted);
    bool isMuted() const;

    void play();
    void stop();
    bool isPlaying() const;

    AVPlayer *player() const { return m_player; }

signals:
    void failed(const OV::Media::AVError &error);

private:
    AVPlayer *m_player;
    QString m_source;
};

} // namespace Media
} // namespace OV
