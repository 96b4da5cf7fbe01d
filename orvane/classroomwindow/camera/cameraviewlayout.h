#pragma once

#include <QFrame>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QVector>

class QBoxLayout;
class QWidget;

namespace OV {

class CameraContext;
class PeerView;

// The ordered slots of the camera strip: tiles and the placeholders of tiles that are away,
// in index order, centred in a row of the window's width. Knows nothing of the room.
class CameraViewLayout final : public QObject
{
    Q_OBJECT

public:
    // The empty frame that keeps a tile's slot while the tile is dragged or on the canvas.
    class PeerViewPlaceholder final : public QFrame
    {
    public:
        PeerViewPlaceholder(uint uid, int index, const QSize &size);
        uint uid() const { return m_uid; }
        int index() const { return m_index; }

    protected:
        void hideEvent(QHideEvent *event) override;

    private:
        uint m_uid;
        int m_index;
    };

    static constexpr int kMargin = 5;
    static constexpr int kSpacing = 5;

    // The seat limit and the window width come from the context (the program's when null).
    explicit CameraViewLayout(QWidget *scrollContent, CameraContext *context = nullptr);

    void addPeerViewWidget(QWidget *widget);
    void insertPeerViewWidget(int position, QWidget *widget);
    void insertPeerViewWidgetForPosition(int index, QWidget *widget);
    bool removePeerViewWidget(QWidget *widget);
    void addPlaceholder(PeerView *tile);
    void replaceWithPlaceholder(PeerView *tile);
    void addPeerViewToPlaceholder(PeerView *tile);
    void restorePeerView(PeerView *tile);
    void removePlaceholder(uint uid);
    void rekeyPlaceholder(uint uid);
    QPoint placeholderPos(uint uid) const;
    void showPlaceHolderBorder(uint uid);
    void hidePlaceHolderBorder(uint uid);
    // 0 left to right, 2 top to bottom.
    void setDirection(int direction);
    void updateLeadingSpace();
    void resetLeadingStretch();
    QVector<unsigned int> uidOrder() const;
    void reparentFunctionBars();

    // For the strip and tests.
    int maximumTileCount() const { return m_maxTiles; }
    int widgetCount() const { return m_widgets.size(); }
    bool contains(QWidget *widget) const { return m_widgets.contains(widget); }
    PeerViewPlaceholder *placeholder(uint uid) const { return m_placeholders.value(uid, nullptr); }
    QBoxLayout *outerLayout() const { return m_outer; }
    QBoxLayout *innerLayout() const { return m_inner; }
    // The leading fixed spacing, or -1 when the row starts with a stretch or nothing.
    int leadingSpacing() const;
    bool hasLeadingStretch() const;
    // The widgets of the row in order (tiles and placeholders).
    QVector<QWidget *> rowWidgets() const;

private:
    void computeMaximumTileCount();
    void applyCentringSpacing(int count);
    bool takeLeadingSpacer();
    void dropPlaceholder(PeerViewPlaceholder *placeholder);

    CameraContext *const m_context;
    QWidget *m_content;
    QBoxLayout *m_outer = nullptr;
    QBoxLayout *m_inner = nullptr;
    QSet<QWidget *> m_widgets;
    QMap<uint, PeerViewPlaceholder *> m_placeholders;
    bool m_restoring = false;
    int m_maxTiles = 8;

    Q_DISABLE_COPY(CameraViewLayout)
};

} // namespace OV
