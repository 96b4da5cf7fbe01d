#pragma once

#include "base/widgets/shadowdlg.h"

namespace OV {

class CameraContext;
class CommonTitleBar;
class PraiseRankingTableView;

// The lesson's praise ranking: every praised participant with medal, avatar, name and count.
// Only the teacher's dialog has a close button (its closed() closes the ranking for the room).
class PraiseRankingWidget final : public ShadowDlg
{
    Q_OBJECT

public:
    explicit PraiseRankingWidget(QWidget *parent, CameraContext *context = nullptr);
    ~PraiseRankingWidget() override;

    PraiseRankingTableView *tableView() const { return m_table; }
    CommonTitleBar *titleBar() const { return m_title; }

private:
    PraiseRankingTableView *m_table = nullptr;
    CommonTitleBar *m_title = nullptr;

    Q_DISABLE_COPY(PraiseRankingWidget)
};

} // namespace OV
