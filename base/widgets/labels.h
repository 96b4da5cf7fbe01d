#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>

namespace OV {

class ImageScalingTask;

// A label that reports a left click.
class ClickableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget *parent = nullptr);
    ~ClickableLabel() override;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY(ClickableLabel)
};

// Shows a picture file clipped to a circle or a rounded rectangle, optionally with a border.
// The file is scaled on a pool thread to twice the label's size and kept in QPixmapCache.
class RoundImgLabel : public ClickableLabel
{
    Q_OBJECT

public:
    explicit RoundImgLabel(QWidget *parent = nullptr);
    ~RoundImgLabel() override;

    // A radius below 1 on either axis clips to an ellipse.
    void setRadius(int x, int y);
    void setImage(const QString &path);
    void setBorder(const QColor &color, int width);
    QString cacheKey() const { return m_cacheKey; }

    // A task for path at twice the label's size, connected to the label but not started.
    ImageScalingTask *startScalingTask(const QString &path);

    static QPixmap makeRoundedPixmap(const QPixmap &source, const QRect &rect);

public slots:
    void onScalingTaskFinished(QImage image, QString key);

private:
    void applyPixmap(const QPixmap &source);

    int m_xRadius = -1;
    int m_yRadius = -1;
    QString m_cacheKey;
    QColor m_borderColor = Qt::white;
    int m_borderWidth = 0;

    Q_DISABLE_COPY(RoundImgLabel)
};

// A label whose movie runs only while the label is visible.
class MovieLabel : public QLabel
{
public:
    explicit MovieLabel(QWidget *parent = nullptr);
    ~MovieLabel() override;

    void disableAutoPlay() { m_autoPlay = false; }
    void startMovie();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_autoPlay = true;

    Q_DISABLE_COPY(MovieLabel)
};

} // namespace OV
