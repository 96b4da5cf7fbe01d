/*
 * Builds the cloud disk page from an option bar, a path trace and a file table, and turns what the
 * user does there into requests. The table view holds the current folder and filter; its signals
 * drive the trace and the state of the buttons. New folders and deletions go out through m_client,
 * and their answers lead back to a refresh of the view. Files chosen in the dialog or dropped on
 * the page go to the upload window, and the shared upload model reports each finished one for
 * another refresh. Text set in the search box by code is set with its signals blocked.
 */
#include "orvane/mainwindow/filesystem/filesystemwidget.h"

#include "base/locale.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"
#include "orvane/mainwindow/filesystem/filesystemuploadtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemuploadwidget.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace OV {
namespace {

QString pageText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

const QString kImages = QStringLiteral(":/Image/Content/Filesystem/");

QIcon iconOf(const char *file)
{
    return QIcon(kImages + QLatin1String(file));
}

QPushButton *makeButton(QWidget *parent, const char *objectName, const char *textKey, const char *icon)
{
    // The two leading spaces widen the gap between the icon and the text.
    auto *button = new QPushButton(QStringLiteral("  ") + pageText(textKey), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFixedSize(84, 28);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(iconOf(icon));
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

// Written in QRegExp syntax, where \x takes four hex digits. QRegularExpression reads at most two
// without braces, which is why slotCreateNew() spells the same range as \x{4E00}-\x{9FA5}. The two
// forms are not interchangeable.
const QString FileSystemWidget::newFolderNamePattern = QStringLiteral("^[\\x4E00-\\x9FA5A-Za-z0-9]+$");

// --- option bar --------------------------------------------------------------------------

FileSystemOptionWidget::FileSystemOptionWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FileSystemOptionWidget"));
    setFixedHeight(42);
    m_upload = makeButton(this, "CommonBtn1", "IDS_UPLOAD", "icon_cloud_upload.png");
    m_new = makeButton(this, "CommonBtn2", "IDS_NEW", "icon_cloud_newdir.png");
    m_delete = makeButton(this, "CommonBtn2", "IDS_DELETE", "icon_cloud_delete_disable.png");
    // Starts disabled and hidden because nothing is selected yet; setDeleteEnabled() brings it
    // back.
    m_delete->setEnabled(false);
    m_delete->hide();
    m_search = new CustomEditBox(this);
    m_search->setFixedSize(180, 28);
    m_search->setPlaceholderText(pageText("IDS_SEARCH_FILE_NAME"));
    m_search->setEditDelay(300);
    m_refresh = new QPushButton(this);
    m_refresh->setObjectName(QStringLiteral("RefreshBtn"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setFixedSize(22, 22);
    m_refresh->setMaximumSize(16, 16);
    // The filter swaps the hover icons of the first two and shows the tooltip of the third; see
    // eventFilter().
    for (QPushButton *button : {m_new, m_delete, m_refresh})
        button->installEventFilter(this);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addSpacing(20);
    m_layout->addWidget(m_upload);
    m_layout->addWidget(m_new);
    m_layout->addWidget(m_delete);
    m_layout->addStretch(1);
    m_layout->addWidget(m_search);
    m_layout->addWidget(m_refresh);
    m_layout->addSpacing(20);
}

void FileSystemOptionWidget::setNewEnabled(bool enabled)
{
    m_new->setEnabled(enabled);
    m_new->setIcon(iconOf(enabled ? "icon_cloud_newdir.png" : "icon_cloud_newdir_disable.png"));
}

// Unlike the new button, this one disappears when it is off, so the bar offers deletion only while
// there is a selection.
void FileSystemOptionWidget::setDeleteEnabled(bool enabled)
{
    m_delete->setVisible(enabled);
    m_delete->setEnabled(enabled);
    m_delete->setIcon(iconOf(enabled ? "icon_cloud_delete.png" : "icon_cloud_delete_disable.png"));
}

// Leaves the delete button alone, since that follows the selection, and keeps search and refresh
// usable in a folder that takes no files.
void FileSystemOptionWidget::setReadOnly()
{
    m_upload->setEnabled(false);
    setNewEnabled(false);
}

void FileSystemOptionWidget::setWritable()
{
    m_upload->setEnabled(true);
    setNewEnabled(true);
}

void FileSystemOptionWidget::clearSearch()
{
    // What the box emits during the clear is dropped here. Otherwise an empty filter could reach
    // slotFilterChanged() although the user typed nothing.
    const QSignalBlocker blocker(m_search);
    m_search->clear();
}

void FileSystemOptionWidget::relayout()
{
    // Deleting a layout item does not delete the widget it holds, so the buttons and the search
    // box survive and can be added again below in the new order.
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    m_layout->addStretch();
    // While hidden, the button takes no room, but the 15 pixels after it stay; the stretch in
    // front absorbs the difference.
    m_layout->addWidget(m_delete);
    m_layout->addSpacing(15);
    m_layout->addWidget(m_upload);
    m_layout->addSpacing(15);
    m_layout->addWidget(m_new);
    m_layout->addSpacing(30);
    m_layout->addWidget(m_search);
    m_layout->addSpacing(20);
    m_layout->addWidget(m_refresh, 0, Qt::AlignVCenter);
    m_layout->addSpacing(20);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("FileSystemTitle"));
    title->setGeometry(20, 7, 80, 28);
}

bool FileSystemOptionWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_new || watched == m_delete) {
        auto *button = static_cast<QPushButton *>(watched);
        const bool isNew = watched == m_new;
        // The event arrives after the state has changed, so isEnabled() is already false.
        // Returning true keeps it from the button's own handler; the setters above set the icon
        // right afterwards, and that repaints the button.
        if (event->type() == QEvent::EnabledChange && !button->isEnabled())
            return true;
        // Hover icons are for enabled buttons; without the test, moving the mouse over a disabled
        // one would replace its greyed icon.
        if (event->type() == QEvent::Enter && button->isEnabled())
            button->setIcon(iconOf(isNew ? "icon_cloud_newdir_hover.png" : "icon_cloud_delete_hover.png"));
        else if (event->type() == QEvent::Leave && button->isEnabled())
            button->setIcon(iconOf(isNew ? "icon_cloud_newdir.png" : "icon_cloud_delete.png"));
    } else if (watched == m_refresh) {
        // Shown by hand on entering, so the tip appears without the usual wait.
        if (event->type() == QEvent::Enter)
            QToolTip::showText(QCursor::pos(), pageText("IDS_REFRESH_TOOLTIP"), m_refresh);
        else if (event->type() == QEvent::Leave)
            QToolTip::hideText();
    }
    return QFrame::eventFilter(watched, event);
}

// --- trace -------------------------------------------------------------------------------

FileSystemTraceWidget::FileSystemTraceWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FileSystemTraceWidget"));
    setFixedHeight(27);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The crumbs have a layout of their own, so rebuild() can empty it without touching the count
    // label on the right.
    m_crumbLayout = new QHBoxLayout;
    m_crumbLayout->setContentsMargins(0, 0, 0, 0);
    m_crumbLayout->setSpacing(0);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("FileSystemTrace_count"));
    layout->addLayout(m_crumbLayout);
    layout->addStretch(1);
    layout->addWidget(m_count);
    layout->addSpacing(20);
}

// An unchanged path returns early, so a repeated report of the same folder does not replace the
// buttons.
void FileSystemTraceWidget::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    rebuild();
}

void FileSystemTraceWidget::rebuild()
{
    // The clicked crumb may be among these buttons, when pathChanged leads back to setPath()
    // before the click handler has returned. Hiding and unparenting take it off the page at once,
    // while deleteLater() keeps the object alive until control is back in the event loop.
    while (QLayoutItem *item = m_crumbLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_parts.clear();
    // The position is an index into m_parts, read at click time; that list and the buttons are
    // always rebuilt together, so they match. For "/a/b/c/", a click on position 1 emits "/a/b/".
    // The root has position -1, skips the loop and emits "/".
    auto crumb = [this](const QString &text, int position) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("FileSystemTrace_trace"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // Lets the layout use the full widget rectangle instead of the one the style reports, so
        // the style adds no margins between crumbs.
        button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        button->setProperty("crumb", position);
        connect(button, &QPushButton::clicked, this, [this, position] {
            // By position: folders of equal names along the path stay apart.
            QString target = QStringLiteral("/");
            for (int i = 0; i <= position && i < m_parts.size(); ++i)
                target += m_parts.at(i) + QLatin1Char('/');
            emit pathChanged(target);
        });
        return button;
    };
    m_crumbLayout->addSpacing(20);
    QPushButton *root = crumb(pageText("IDS_MY_CLOUD_DISK"), -1);
    root->setMaximumWidth(48);
    m_crumbLayout->addWidget(root);
    // The crumb of the current folder is disabled, and at the top that is the root itself. A path
    // that does not start with "/", such as an empty one, gets just the root crumb, left enabled.
    if (m_path == QLatin1String("/")) {
        root->setEnabled(false);
    } else if (m_path.startsWith(QLatin1Char('/'))) {
        // "/a/b/" becomes "a/b/" and then "a" and "b"; without SkipEmptyParts the closing slash
        // would add a nameless third crumb.
        const QStringList parts = m_path.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QPushButton *last = nullptr;
        for (int i = 0; i < parts.size(); ++i) {
            m_crumbLayout->addSpacing(5);
            auto *arrow = new QLabel(this);
            arrow->setObjectName(QStringLiteral("FileSystemTrace_arrow"));
            arrow->setFixedSize(12, 12);
            arrow->setFocusPolicy(Qt::NoFocus);
            m_crumbLayout->addWidget(arrow);
            m_crumbLayout->addSpacing(5);
            last = crumb(parts.at(i), i);
            m_crumbLayout->addWidget(last);
            m_parts << parts.at(i);
        }
        // Stays null when the path had slashes but no names between them.
        if (last)
            last->setEnabled(false);
    }
    m_crumbLayout->addStretch(1);
}

// Returns the buttons in path order, root first. Spacers have no widget and the arrows are labels,
// so the cast drops both; "/a/b/" gives three buttons.
QVector<QPushButton *> FileSystemTraceWidget::crumbs() const
{
    QVector<QPushButton *> out;
    for (int i = 0; i < m_crumbLayout->count(); ++i) {
        if (auto *button = qobject_cast<QPushButton *>(m_crumbLayout->itemAt(i)->widget()))
            out << button;
    }
    return out;
}

void FileSystemTraceWidget::setFileCount(int count)
{
    m_count->setText(pageText("IDS_FILE_COUNT_TIP").arg(count));
}

void FileSystemTraceWidget::setSelectedCount(int count)
{
    // Both counts share one label. A count of zero leaves the text as it is;
    // slotSelectedCountChanged() puts the file count back in that case.
    if (count <= 0)
        return;
    m_count->setText(pageText("IDS_SELECT_FILE_COUNT_TIP").arg(count));
}

QString FileSystemTraceWidget::countText() const
{
    return m_count->text();
}

// --- page --------------------------------------------------------------------------------

FileSystemWidget::FileSystemWidget(QWidget *parent)
    : QFrame(parent)
    , m_client(new FileSystemHttpHelper(this))
{
    initUi();
}

FileSystemWidget::~FileSystemWidget() = default;

void FileSystemWidget::initUi()
{
    setObjectName(QStringLiteral("FileSystemWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Made without a parent; adding them to the page's layout, directly or through the nested row,
    // makes the page their owner.
    m_option = new FileSystemOptionWidget;
    m_trace = new FileSystemTraceWidget;
    auto *traceRow = new QHBoxLayout;
    traceRow->setContentsMargins(0, 0, 0, 0);
    traceRow->addWidget(m_trace, 1);
    m_view = new FileSystemTableView;
    m_view->setMessageGeometry(QRect(370, 138, 200, 200));
    m_view->setNameElideWidth(400);
    layout->addWidget(m_option);
    layout->addLayout(traceRow);
    layout->addWidget(m_view);
    setAcceptDrops(true);
    // Needs the option bar, the trace and the view to exist, as it connects their signals.
    createConnections();
    m_upload = new FileSystemUploadWidget(this);
    m_upload->hide();
    FileSystemTableModel *model = m_view->fileModel();
    // The model may already have a folder and a filter before anything was connected, so the first
    // state is read here rather than awaited from a signal.
    m_trace->setPath(model->currentPath());
    m_option->searchBox()->setText(model->filterText());
    if (model->isPublic())
        m_option->setReadOnly();
}

void FileSystemWidget::createConnections()
{
    connect(m_view, &FileSystemTableView::currentDirChanged, this, &FileSystemWidget::slotCurrentDirChanged);
    // After a reset the delete button goes away until the view reports a selection again.
    connect(m_view, &FileSystemTableView::signalModelReset, this, [this] {
        m_trace->setFileCount(m_view->rowCount());
        m_option->setDeleteEnabled(false);
    });
    connect(m_view, &FileSystemTableView::selectedCountChanged, this, &FileSystemWidget::slotSelectedCountChanged);
    connect(m_view, &FileSystemTableView::deleteKeyPressed, this, &FileSystemWidget::slotDeleteSelectedFiles);
    connect(m_view, &FileSystemTableView::deleteRowClicked, this, &FileSystemWidget::slotDeleteRow);
    connect(m_trace, &FileSystemTraceWidget::pathChanged, m_view, &FileSystemTableView::cdFromTrace);
    connect(m_option->refreshButton(), &QPushButton::clicked, m_view, &FileSystemTableView::refresh);
    connect(m_option->uploadButton(), &QPushButton::clicked, this, &FileSystemWidget::slotUpload);
    connect(m_option->newButton(), &QPushButton::clicked, this, &FileSystemWidget::slotCreateNewBtnClicked);
    connect(m_option->deleteButton(), &QPushButton::clicked, this, &FileSystemWidget::slotDeleteSelectedFiles);
    connect(m_option->searchBox(), &CustomEditBox::signal_textEdited, this, &FileSystemWidget::slotFilterChanged);
    // The four deletion outcomes, reply or network error for folders and files, feed one counter.
    // A null reply counts as a failure, so the batch still comes to its end.
    connect(m_client, &FileSystemHttpHelper::delDirReply, this,
            [this](QSharedPointer<FSDelDirResponse> resp) { deletionAnswered(!resp || resp->code != 0); });
    connect(m_client, &FileSystemHttpHelper::delFileReply, this,
            [this](QSharedPointer<FSDelFileResponse> resp) { deletionAnswered(!resp || resp->code != 0); });
    connect(m_client, &FileSystemHttpHelper::delDirNetError, this, [this] { deletionAnswered(true); });
    connect(m_client, &FileSystemHttpHelper::delFileNetError, this, [this] { deletionAnswered(true); });
    connect(m_client, &FileSystemHttpHelper::createDirReply, this, [this](QSharedPointer<FSCreateDirResponse> resp) {
        if (!resp)
            return;
        if (resp->code != 0) {
            handleHttpError(resp->code, this, QString());
            return;
        }
        m_view->refresh();
    });
    // The upload model is shared by the process, so the page refreshes for every finished upload,
    // whichever window it was added from.
    connect(FileSystemUploadTableModel::instance(), &FileSystemUploadTableModel::oneTaskFinished, this,
            &FileSystemWidget::slotUploadFinished);
    connect(m_view->fileModel(), &FileSystemTableModel::filterChanged, this, &FileSystemWidget::onModelFilterChanged);
}

void FileSystemWidget::relayoutOptionBar()
{
    m_option->relayout();
}

// Sets columns 0 to 5 at most: further entries are ignored, and a shorter list leaves the
// remaining columns as they are.
void FileSystemWidget::setColumnWidths(const QVector<int> &widths)
{
    for (int i = 0; i < widths.size() && i <= 5; ++i)
        m_view->setColumnWidth(i, widths.at(i));
}

void FileSystemWidget::slotCurrentDirChanged(const QString &curdir, bool bPublic)
{
    m_trace->setPath(curdir);
    if (bPublic)
        m_option->setReadOnly();
    else
        m_option->setWritable();
    // Clears the box silently, so the button state chosen just above from bPublic is not
    // recomputed from the empty text.
    m_option->clearSearch();
}

void FileSystemWidget::slotUpload()
{
    QString start = GlobalConfig::instance().GetUploadOpenDir();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto *dialog = new QFileDialog(this, pageText("IDS_CHOOSE_FILE"), start);
    // Qt's own dialog, so that it looks the same everywhere and tests can drive it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setObjectName(QStringLiteral("FileSystemUploadDialog"));
    // Window modal and opened with show(), so this method returns at once and the rest happens in
    // the connected handler; the dialog deletes itself when closed.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    connect(dialog, &QFileDialog::filesSelected, this, [this, dialog](const QStringList &files) {
        if (!files.isEmpty()) {
            // The target folder is read when files are chosen, not when the dialog was opened.
            m_upload->addFiles(m_view->currentPath(), files);
            m_upload->show();
        }
        // Remembered on a selection; cancelling the dialog keeps the previous start folder.
        GlobalConfig::instance().SetUploadOpenDir(dialog->directory().absolutePath());
    });
    dialog->show();
}

void FileSystemWidget::slotUploadFinished()
{
    m_view->refresh();
}

// Takes 1 to 100 letters, digits or CJK ideographs, so "new_dir" is refused for its underscore. In
// folder "/a/" the name "b" gives the path "/a/b". A refusal is logged with the length but not the
// name, and sends no request.
void FileSystemWidget::slotCreateNew(const QString &newDirName)
{
    // The dialog's validator already refuses anything else; the name is checked again
    // before it becomes part of a path.
    static const QRegularExpression valid(QStringLiteral("^[\\x{4E00}-\\x{9FA5}A-Za-z0-9]{1,100}$"));
    const QString folder = m_view->currentPath();
    if (folder.isEmpty() || !valid.match(newDirName).hasMatch()) {
        qWarning() << "new folder refused, name length" << newDirName.size();
        return;
    }
    m_client->createDir(folder + newDirName);
}

void FileSystemWidget::slotCreateNewBtnClicked()
{
    QWidget *top = window();
    auto *dialog = new CustomInputDlg(top);
    dialog->setObjectName(QStringLiteral("FileSystemNewFolderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMaskRect(maskRect());
    dialog->setTitle(pageText("IDS_CREATE_NEW_DIR"));
    // QRegExpValidator matches the whole input, so the pattern needs no anchors. It sets no upper
    // length; the limit of 100 is applied in slotCreateNew(). The dialog owns the validator.
    dialog->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[\\x4E00-\\x9FA5A-Za-z0-9]+")), dialog));
    connect(dialog, &CustomInputDlg::ok, this, &FileSystemWidget::slotCreateNew);
    dialog->show();
}

// The window's rectangle less 5 pixels on each side, in the window's own coordinates: 1000 by 700
// gives (5, 5) with 990 by 690.
QRect FileSystemWidget::maskRect() const
{
    return window()->rect().adjusted(5, 5, -5, -5);
}

void FileSystemWidget::slotDeleteRow(int row)
{
    FileItem *item = m_view->itemAt(row);
    // Public items and items without a path are passed over silently, by the same rule as in
    // slotDeleteSelectedFiles().
    if (!item || item->is_public || item->filepath.isEmpty())
        return;
    confirmDelete({{item->filepath, item->isDir()}});
}

void FileSystemWidget::slotDeleteSelectedFiles()
{
    QVector<FileItem *> items;
    m_view->checkedItems(items);
    QVector<QPair<QString, bool>> targets;
    for (const FileItem *item : qAsConst(items)) {
        // Paths come from the listing itself, never from typed text.
        if (!item->is_public && !item->filepath.isEmpty())
            targets.append({item->filepath, item->isDir()});
    }
    if (targets.isEmpty())
        return;
    confirmDelete(targets);
}

// Works on pairs of path and folder flag instead of FileItem pointers. The lambda keeps its own
// copy, so it does not matter if the listing has been replaced by the time the user confirms.
void FileSystemWidget::confirmDelete(const QVector<QPair<QString, bool>> &targets)
{
    CustomMsgBox::showMessage(
        window(), pageText("IDS_TIP"), pageText("IDS_DELETE_FILE_CONFIRM_TIP"),
        [this, targets] {
            // The whole batch is counted before the first request goes out, so an early answer
            // cannot bring the counter to zero halfway. A second batch confirmed meanwhile adds to
            // it, and both then share one refresh and one toast.
            m_deletesPending += targets.size();
            for (const auto &target : targets) {
                if (target.second)
                    m_client->delDir(target.first);
                else
                    m_client->delFile(target.first);
            }
        },
        {}, CustomMsgBox::ConfirmAndCancel, QString(), QString(), maskRect());
}

// Every answer counts, failed or not: one refresh after the last, and one toast for the
// failures of the batch.
void FileSystemWidget::deletionAnswered(bool failed)
{
    // An answer with nothing pending is ignored, so the counter cannot go below zero and upset the
    // next batch.
    if (m_deletesPending <= 0)
        return;
    if (failed)
        ++m_deleteFailures;
    // With three targets of which the second fails, the counter runs 3, 2, 1, 0; the third answer
    // refreshes the view and the toast reports 1.
    if (--m_deletesPending > 0)
        return;
    const int failures = m_deleteFailures;
    // Reset before the refresh and the toast, so a batch started from there begins with a clean
    // count.
    m_deleteFailures = 0;
    m_view->refresh();
    if (failures > 0)
        ToastWidget::showToast(this, pageText("IDS_DELETE_FILE_FAILED").arg(failures), 3000);
}

void FileSystemWidget::slotSelectedCountChanged(int count)
{
    if (count < 1) {
        m_trace->setFileCount(m_view->rowCount());
        m_option->setDeleteEnabled(false);
    } else {
        m_trace->setSelectedCount(count);
        m_option->setDeleteEnabled(true);
    }
}

void FileSystemWidget::slotFilterChanged(const QString &filter)
{
    m_view->setFilter(filter);
    // Uploading and creating folders are off while there is filter text, even in the user's own
    // folder; emptying the box turns them on again unless the folder is public.
    if (!filter.isEmpty() || m_view->isPublic())
        m_option->setReadOnly();
    else
        m_option->setWritable();
}

void FileSystemWidget::onModelFilterChanged(const QString &text)
{
    // A filter typed into the box comes back here with the same text and is left alone, so the
    // input is not rewritten under the user. Blocking the signals keeps a change made by the model
    // from returning as a new filter.
    if (m_option->searchBox()->text() != text) {
        const QSignalBlocker blocker(m_option->searchBox());
        m_option->searchBox()->setText(text);
    }
}

// Looks at the format alone. Whether the folder takes files is decided on the drop, where
// dropMimeData() can explain a refusal with a toast.
void FileSystemWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
}

void FileSystemWidget::dropEvent(QDropEvent *event)
{
    if (dropMimeData(event->mimeData()))
        event->acceptProposedAction();
}

bool FileSystemWidget::dropMimeData(const QMimeData *mime)
{
    // A shared folder takes no files.
    if (m_view->isPublic()) {
        ToastWidget::showToast(this, pageText("IDS_PUBLIC_FILE_CANNOT_OPERATE"), 3000);
        return false;
    }
    QStringList paths;
    int skipped = 0;
    // Addresses that are not local, such as web links, are left out and counted, while the local
    // files of the same drop still go ahead.
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
        else
            ++skipped;
    }
    if (skipped)
        qWarning() << "drop: left out" << skipped << "addresses that are no local files";
    // Too many files refuse the whole drop instead of cutting it short. Exactly kMaxDroppedFiles
    // is still accepted, and the addresses left out above do not count.
    if (paths.size() > kMaxDroppedFiles) {
        qWarning() << "drop: refused," << paths.size() << "files at once, at most" << kMaxDroppedFiles;
        ToastWidget::showToast(this, pageText("IDS_UPLOAD_FILE_TOO_MANY").arg(kMaxDroppedFiles), 3000);
        return false;
    }
    if (paths.isEmpty() || m_view->currentPath().isEmpty())
        return false;
    m_upload->addFiles(m_view->currentPath(), paths);
    m_upload->show();
    return true;
}

} // namespace OV
