#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardmediaupload.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QColor>
#include <QPointer>
#include <QString>

namespace OV {

class BoardAudioMediaWidget;
class BoardMediaWidget;
class BoardMultimediaLayer;
class BoardVideoMediaWidget;
class DownloadHelper;

// An audio or video medium on the board. It holds the shared state (position and duration
// in whole seconds, loop, playing, name, URL) and shows it on its control widget; it plays
// nothing itself: played, paused and seeked go to the multimedia layer, whose engine reports
// back through onEnginePosition, setDuration and onEngineFinished.
class BoardMediaObject : public BoardStandardObject
{
    Q_OBJECT

public:
    // playPosition of a medium played to the end.
    static constexpr int kEnded = -1;
    // setPlayPosition's "leave it as it is".
    static constexpr int kUnchanged = -2;

    BoardMediaObject(bool lazy, BoardMediaWidget *widget, BoardLayer *layer);
    ~BoardMediaObject() override;

    int playPosition() const { return m_playPosition; }
    int duration() const { return m_duration; }
    bool isLoop() const { return m_loop; }
    bool isPlaying() const { return m_playing; }
    QString name() const { return m_name; }
    QString url() const { return m_url; }
    virtual quint16 mediaId() const = 0;
    BoardMediaWidget *widget() const { return m_widget; }

    void setDuration(int seconds);
    void setLoop(bool loop);
    void setName(const QString &name);
    void setUrl(const QString &url);
    void setPlayPosition(int seconds);
    void setPlaying(bool playing);

    void onEnginePosition(int seconds);
    void onEngineFinished();
    // Another medium became active.
    void stopPlaying();

    void addShadow(qreal dx, qreal dy, qreal blur, const QColor &color);

    void suspend() override;
    void resume() override;
    void onPositionChanged(QPointF position) override;

public slots:
    void onPlayButtonClicked();
    void onPauseButtonClicked();
    void onProgressSliderDragged(int value);

signals:
    void played();
    void paused();
    void seeked();
    void changed();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    int m_playPosition = 0;
    int m_duration = 0;
    bool m_loop = false;
    bool m_playing = false;
    QString m_name;
    QString m_url;
    bool m_suspendedWhilePlaying = false;
    BoardMediaWidget *m_widget = nullptr;
};

// The base of the two cards: a static frame, the widget's size, the object id as media id.
class BoardAVMediaObject : public BoardMediaObject
{
    Q_OBJECT

public:
    BoardAVMediaObject(bool lazy, BoardMediaWidget *widget, BoardLayer *layer);

    quint16 mediaId() const override { return id(); }
    bool isSelectable() const override { return isEditable(); }
    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *) override {}
    BoardBoundingBox *createBoundingBox() override;

private:
    BoardMediaWidget *m_cardWidget = nullptr;
};

class BoardAudioMediaObject final : public BoardAVMediaObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemAudioMediaObject };

    explicit BoardAudioMediaObject(BoardLayer *layer);
    int type() const override { return Type; }

    BoardAudioMediaWidget *audioWidget() const;
};

// Where a video card's icon comes from.
enum class BoardIconOrigin {
    // A sync event or another outside source: web addresses only.
    Received,
    // The snapshot the local capture wrote: a local file, announced for upload.
    Capture,
};

// A video card: the first frame of the video as its picture, and a play button. The card
// of the local user makes the snapshot, uploads it and shares its URL; the others download it.
class BoardVideoMediaObject final : public BoardAVMediaObject, public IBoardUploadNotifier
{
    Q_OBJECT

public:
    enum { Type = BoardItemVideoMediaObject };

    explicit BoardVideoMediaObject(BoardLayer *layer);
    ~BoardVideoMediaObject() override;
    int type() const override { return Type; }

    BoardVideoMediaWidget *videoWidget() const;
    QString iconPath() const { return m_iconPath; }
    QString iconUrl() const { return m_iconUrl; }
    QString iconCachePath() const;
    // A web address is shown from the cache or downloaded once; a local file is accepted
    // only from the capture, and only that emits snapshotted.
    void setIcon(const QString &source, BoardIconOrigin origin = BoardIconOrigin::Received);

    void onFileUploaded(const QString &url) override;
    QObject *uploadGuard() override { return this; }

signals:
    void snapshotted(QString icon);

private:
    QString m_iconPath;
    QString m_iconUrl;
    QPointer<DownloadHelper> m_iconDownload;
};

} // namespace OV
