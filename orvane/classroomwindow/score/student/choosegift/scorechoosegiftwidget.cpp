/*
 * Wraps the QML gift view in a dialog with a title and a confirm button. Selection changes in the
 * view switch the button on or off, and a click on it reads the selected id back from the view and
 * emits chooseDone. The dialog neither sends the choice nor closes itself on confirm; both are
 * left to the receiver of the signal.
 */
#include "orvane/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"

#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "orvane/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace OV {

ScoreChooseGiftWidget::ScoreChooseGiftWidget(const GetAvailableGiftListResponse &gifts, QWidget *parent)
    : ShadowDlg(parent)
    , m_gifts(gifts)
    , m_confirm(new QPushButton(contentFrame()))
    , m_view(new ScoreChooseGiftQmlView(gifts, contentFrame()))
    , m_titleBar(new CommonTitleBar(contentFrame()))
{
    initWindowButtons(MovableFramelessDlg::CloseButton);
    setFixedSize(620, 420);
    setAttribute(Qt::WA_DeleteOnClose);

    m_view->setFixedSize(600, 295);
    m_confirm->setFixedSize(98, 36);
    m_confirm->setText(Locale::instance().GetStringFromID(QStringLiteral("IDS_CONFIRM")));
    m_confirm->setObjectName(QStringLiteral("CommonBtn1"));
    // Nothing is selected yet; an enabled confirm would send -1.
    m_confirm->setEnabled(false);
    m_titleBar->setTitle(Locale::instance().GetStringFromID(QStringLiteral("IDS_CHOOSE_GIFT")));

    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addSpacing(10);
    layout->addWidget(m_view, 0, Qt::AlignHCenter);
    layout->addSpacing(13);
    layout->addWidget(m_confirm, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_confirm, &QPushButton::clicked, this, &ScoreChooseGiftWidget::onConfirmClicked);
    connect(m_view, &ScoreChooseGiftQmlView::selectedItemChanged, this, &ScoreChooseGiftWidget::onSelectedItemChanged);
}

ScoreChooseGiftWidget::~ScoreChooseGiftWidget() = default;

void ScoreChooseGiftWidget::onSelectedItemChanged(const QString &itemId)
{
    qDebug() << "ScoreChooseGiftWidget::onSelectedItemChanged :" << itemId;
    bool ok = false;
    const qint64 id = itemId.toLongLong(&ok, 10);
    // Gift ids must be positive: "12" enables the button, while an empty string, "abc" or "0"
    // disables it again.
    m_confirm->setEnabled(ok && id > 0);
}

void ScoreChooseGiftWidget::onConfirmClicked()
{
    // The id is asked from the view at the click rather than remembered from the last signal, so
    // the check is repeated here; -1 means no usable selection.
    const qint64 id = m_view->selectedItemId();
    if (id <= 0)
        return;
    // The dialog stays open while the request runs, so the student can confirm again after a
    // network error; ScoreStudentObject closes it when the response arrives.
    emit chooseDone(id);
}

void ScoreChooseGiftWidget::showEvent(QShowEvent *event)
{
    qInfo() << "ScoreChooseGiftWidget::showEvent";
    ShadowDlg::showEvent(event);
}

} // namespace OV
