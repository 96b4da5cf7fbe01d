#pragma once

#include "orvane/common/qml/qmlwidget.h"
#include "orvane/http/scorepayloads.h"

#include <QHash>

namespace OV {

class DownloadHelper;

// The gifts on a curved path in QML; the card in the middle can be selected. Pictures come
// from the cache at once or are filled in when their download ends.
class ScoreChooseGiftQmlView final : public QmlWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreChooseGiftQmlView)

public:
    explicit ScoreChooseGiftQmlView(const GetAvailableGiftListResponse &gifts, QWidget *parent = nullptr);
    ~ScoreChooseGiftQmlView() override;

    // The selected gift, -1 when none is (or the id is no number).
    qint64 selectedItemId() const;
    int pendingDownloads() const { return m_pending.size(); }

signals:
    void selectedItemChanged(const QString &itemId);

public slots:
    void onDownloadImgFinished(const QString &filePath);

private:
    DownloadHelper *m_downloader;
    // Local picture path (forward slashes) -> gift ids, while its download runs; gifts that
    // share a picture share its download.
    QMultiHash<QString, qint64> m_pending;
};

} // namespace OV
