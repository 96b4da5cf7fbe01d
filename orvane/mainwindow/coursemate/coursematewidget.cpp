/*
 * Shows the cloud file page in a dialog and turns a click on a file into either a refusal text or
 * a selection signal carrying the owner id. The single instance is kept in g_instance; its page is
 * built later, by ensurePage, when something first shows, refreshes or asks for it. A click runs
 * through a chain of checks in slotFileSelected, where the first match decides. The owner id must
 * be set anew for each opening, because closing clears it.
 */
#include "orvane/mainwindow/coursemate/coursematewidget.h"

#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/toastwidget.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"
#include "orvane/mainwindow/filesystem/filesystemwidget.h"

#include <QDebug>
#include <QVBoxLayout>

namespace OV {

namespace {

// Null before create and again after destruction, so callers of instance() must allow for null.
CourseMateWidget *g_instance = nullptr;

QString mateText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

} // namespace

CourseMateWidget *CourseMateWidget::create(QWidget *parent)
{
    // A second call returns the existing dialog and ignores its parent argument.
    if (!g_instance)
        g_instance = new CourseMateWidget(parent);
    return g_instance;
}

CourseMateWidget *CourseMateWidget::instance()
{
    return g_instance;
}

void CourseMateWidget::destroyInstance()
{
    CourseMateWidget *widget = g_instance;
    // Cleared before the delete, so code that runs during destruction gets null from instance()
    // and not a half-destroyed dialog.
    g_instance = nullptr;
    delete widget;
}

CourseMateWidget::CourseMateWidget(QWidget *parent)
    : MaskLayerDlg(parent)
{
    setObjectName(QStringLiteral("CourseMateWidget"));
    setFixedSize(730, 550);
    initWindowButtons(CloseButton);
    setMaskEnabled(false);

    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new CommonTitleBar(contentFrame());
    m_titleBar->setTitle(mateText("IDS_CHOICE_MAIN_MATE"));
    layout->addWidget(m_titleBar);
    hide();
}

void CourseMateWidget::ensurePage()
{
    // Built on first need: the main window makes the chooser at once, most logins never
    // open it, and the cloud page's painting helpers are windows of their own until then.
    if (m_fileSystem)
        return;
    m_fileSystem = new FileSystemWidget(contentFrame());
    contentFrame()->layout()->addWidget(m_fileSystem);

    m_table = m_fileSystem->tableView();
    m_table->setCheckColumnHidden(true);
    m_table->setColumnWidth(1, 300);
    m_table->setColumnResizeMode(1, QHeaderView::Fixed);
    m_table->setColumnWidth(2, 80);
    m_table->setColumnWidth(5, 130);
    // Column 4 absorbs the width the other columns leave, while column 1 stays at 300 px and
    // cannot be dragged.
    m_table->setColumnResizeMode(4, QHeaderView::Stretch);
    m_table->setCursor(Qt::PointingHandCursor);
    m_table->setMessageGeometry(QRect(250, 100, 200, 200));

    connect(m_table, &FileSystemTableView::rowClicked, this, &CourseMateWidget::slotFileSelected);
    connect(m_table, &FileSystemTableView::mouseMove, this, &CourseMateWidget::slotMouseMove);
}

FileSystemWidget *CourseMateWidget::fileSystemWidget()
{
    ensurePage();
    return m_fileSystem;
}

FileSystemTableView *CourseMateWidget::tableView()
{
    ensurePage();
    return m_table;
}

CourseMateWidget::~CourseMateWidget()
{
    // The parent may delete the dialog without destroyInstance; this keeps the pointer from
    // dangling in that case.
    if (g_instance == this)
        g_instance = nullptr;
}

void CourseMateWidget::refresh()
{
    ensurePage();
    m_table->refresh();
}

void CourseMateWidget::refuse(const char *key)
{
    // The toast and the refused signal carry the same text, looked up once.
    const QString text = mateText(key);
    ToastWidget::showToast(this, text, kToastMs);
    emit refused(text);
}

void CourseMateWidget::slotFileSelected(QModelIndex index)
{
    // The slot is public and may be called before the page exists, hence the test for the table.
    if (!index.isValid() || !m_table)
        return;
    FileItem *item = m_table->itemAt(index.row());
    if (!item)
        return;
    if (item->isDir()) {
        // Entering a folder leaves the dialog open and emits no selection.
        m_table->cdDir(item->filepath, item->isPublic());
        return;
    }
    if (item->isMediaNotReady()) {
        refuse("IDS_CONVERTING_OPEN_TIP");
        return;
    }
    if (!item->isUploadDone()) {
        refuse("IDS_COURSE_MATE_UPLOADING_ERROR");
        return;
    }
    // The status tests precede the kind tests, so a picture with status 3 gets this text and not
    // the picture one.
    if (item->trans_status == 3) {
        refuse("IDS_COURSE_MATE_TRANS_FAILED_ERROR");
        return;
    }
    if (item->trans_status == 4) {
        refuse("IDS_TRANS_SERVICE_NOT_READY");
        return;
    }
    // Tested before isCoursewareKind, so pictures are refused whatever that call would say of
    // them.
    if (item->kind == FileKindPicture) {
        refuse("IDS_ADD_MAIN_CW_IMAGE_TIP");
        return;
    }
    if (item->isCoursewareKind()) {
        // Copied first: closing may re-list the table and free the item.
        const QString path = item->filepath;
        const bool isPublic = item->isPublic();
        // Emitted before close(), because closeEvent clears m_ownerId and the receiver would then
        // get an empty id.
        emit signal_fileSelected(m_ownerId, path, isPublic);
        close();
        return;
    }
    refuse("IDS_COURSE_MATE_NOT_CW_TYPE");
}

void CourseMateWidget::slotMouseMove(QPoint pos)
{
    // sender() is null in a direct call, so this works only as a slot connected to the table's
    // signal.
    if (!m_table || sender() != m_table)
        return;
    const QModelIndex index = m_table->indexAt(pos);
    m_table->viewport()->setCursor(index.isValid() && index.column() == FileSystemTableModel::NameColumn
                                       ? Qt::PointingHandCursor
                                       : Qt::ArrowCursor);
}

void CourseMateWidget::showEvent(QShowEvent *event)
{
    // The table pointer is null until the page is built, so this must come before the line that
    // uses it.
    ensurePage();
    m_table->setNameElideWidth(230);
    MaskLayerDlg::showEvent(event);
}

void CourseMateWidget::closeEvent(QCloseEvent *event)
{
    // Keeps the next opening from reporting its choice to the card that opened the dialog before.
    m_ownerId.clear();
    MaskLayerDlg::closeEvent(event);
}

} // namespace OV
