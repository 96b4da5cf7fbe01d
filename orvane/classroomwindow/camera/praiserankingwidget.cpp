/*
 * Builds a fixed-size dialog in its constructor: a title bar stacked over a framed ranking table.
 * The context is resolved first, because both the table and the check of the local role read it.
 * After that the dialog just keeps pointers to the two children.
 */
#include "orvane/classroomwindow/camera/praiserankingwidget.h"

#include "base/widgets/commontitlebar.h"
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/camerastrings.h"
#include "orvane/classroomwindow/camera/praiseranking.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OV {

PraiseRankingWidget::PraiseRankingWidget(QWidget *parent, CameraContext *context)
    : ShadowDlg(parent)
{
    setObjectName(QStringLiteral("PraiseRankingWidget"));
    context = CameraContext::orDefault(context);
    m_table = new PraiseRankingTableView(this, context);
    setFixedSize(410, 558);
    // A context without a room counts as no teacher, so the button is left out.
    if (context->room() && context->room()->isLocalTeacher())
        initWindowButtons(MovableFramelessDlg::CloseButton);
    m_title = new CommonTitleBar(contentFrame());
    m_title->setTitle(cameraText("IDS_RANKING"));
    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    auto *container = new QFrame(contentFrame());
    container->setObjectName(QStringLiteral("PraiseRankingWidget_container"));
    container->setFixedSize(400, 515);
    auto *inner = new QHBoxLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    // The table was created with the dialog as parent and moves into the container before the
    // layout takes it.
    m_table->setParent(container);
    inner->addWidget(m_table);
    layout->addWidget(container);
}

PraiseRankingWidget::~PraiseRankingWidget() = default;

} // namespace OV
