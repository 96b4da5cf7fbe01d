#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

namespace OV {

class BoardMediaObject;
class BoardPlayerEngine;
class BoardPlayerMediaObject;
class BoardVideoMediaObject;

// The parent of audio and video objects, and the owner of their playback: one engine per
// media id, at most one of them current (playing), the large player of the local user's video
// card, and the snapshot icon of each new own video card.
class BoardMultimediaLayer final : public BoardLayer
{
    Q_OBJECT

public:
    enum { Type = BoardItemMultimediaLayer };
    // The media of a board that was made active again come back after this.
    static constexpr int kActivateDelayMs = 1000;

    explicit BoardMultimediaLayer(QGraphicsScene *scene);
    ~BoardMultimediaLayer() override;
    int type() const override { return Type; }

    BoardPlayerEngine *currentEngine() const { return m_currentEngine; }
    BoardPlayerEngine *engine(quint16 mediaId) const { return m_engines.value(mediaId); }
    int engineCount() const { return m_engines.size(); }
    BoardPlayerMediaObject *player() const;

    void suspend() override;
    void resume() override;
    void activate();

signals:
    // A new child, once its creator returned to the event loop.
    void newMediaItem(QGraphicsItem *item);

public slots:
    void onNewMediaItem(QGraphicsItem *item);
    void onMediaObjectPlayed();
    void onMediaObjectPaused();
    void onMediaObjectSeeked();
    void onMediaObjectDestroyed();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private slots:
    void handleNewChildren();

private:
    void playMedia(BoardMediaObject *media);
    BoardPlayerEngine *createEngine(BoardMediaObject *object);
    BoardPlayerMediaObject *createPlayer(BoardVideoMediaObject *card);
    void bindPlayer();
    void stopMediaObjects(quint16 mediaId);
    void makeSnapshot(BoardVideoMediaObject *card);
    static BoardMediaObject *senderMedia(QObject *sender);

    bool m_suspendedWhilePlaying = false;
    BoardPlayerEngine *m_currentEngine = nullptr;
    QHash<quint16, BoardPlayerEngine *> m_engines;
    QPointer<BoardPlayerMediaObject> m_player;
    // Children added but not handled yet. Only compared with the live child list, never
    // dereferenced before: a child freed before the queued call is skipped.
    QList<QGraphicsItem *> m_newChildren;
    bool m_newChildrenQueued = false;
    // Engines whose reports already go to the player.
    QSet<BoardPlayerEngine *> m_boundEngines;
};

} // namespace OV
