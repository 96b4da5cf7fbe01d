#pragma once

#include "base/widgets/shadowdlg.h"
#include "orvane/http/scorepayloads.h"

class QPushButton;

namespace OV {

class CommonTitleBar;
class ScoreChooseGiftQmlView;

// The dialog in which a student picks the gift to collect score for. Confirm stays off
// until a gift is selected. Deletes itself when closed.
class ScoreChooseGiftWidget final : public ShadowDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreChooseGiftWidget)

public:
    ScoreChooseGiftWidget(const GetAvailableGiftListResponse &gifts, QWidget *parent);
    ~ScoreChooseGiftWidget() override;

    QPushButton *confirmButton() const { return m_confirm; }
    ScoreChooseGiftQmlView *view() const { return m_view; }
    const GetAvailableGiftListResponse &gifts() const { return m_gifts; }

signals:
    void chooseDone(qint64 itemId);

public slots:
    void onSelectedItemChanged(const QString &itemId);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onConfirmClicked();

    GetAvailableGiftListResponse m_gifts;
    QPushButton *m_confirm;
    ScoreChooseGiftQmlView *m_view;
    CommonTitleBar *m_titleBar;
};

} // namespace OV
