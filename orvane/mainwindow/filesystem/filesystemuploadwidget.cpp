/*
 * Draws the rows of the shared upload model and turns mouse presses on them into calls on that
 * model. The delegate paints the bar and the button from ProgressRole and ActionRole; a press in
 * the action column leaves it as a row number, which the view has wired to remove or retry. The
 * window keeps no list of its own: it passes paths on to the model and closes on allTaskFinished,
 * so the rows do not depend on a window being open.
 */
#include "orvane/mainwindow/filesystem/filesystemuploadwidget.h"

#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "orvane/mainwindow/filesystem/filesystemuploadtablemodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QVBoxLayout>

namespace OV {
namespace {

using UploadModel = FileSystemUploadTableModel;

// Anything but delete and retry falls through to the completed text, so ActionNone reads as a
// finished row; paint() draws that one disabled.
QString actionText(int action)
{
    const char *key = action == UploadModel::ActionDelete ? "IDS_DELETE"
                      : action == UploadModel::ActionRetry ? "IDS_RETRY"
                                                     : "IDS_COMPLETE";
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

} // namespace

FileSystemUploadTableDelegate::FileSystemUploadTableDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    m_bar.setObjectName(QStringLiteral("FileSystemUploadTable_bar"));
    m_bar.setFixedSize(180, 6);
    m_bar.setTextVisible(false);
    m_bar.setRange(0, 100);
    m_button.setObjectName(QStringLiteral("FileSystemUploadTable_option"));
    m_button.setFixedSize(24, 17);
    m_button.setFlat(true);
    // Qt polishes a widget when it is first shown, which never happens to these two. The call
    // comes after the object names are set, so style sheet rules that select by name take effect.
    m_bar.ensurePolished();
    m_button.ensurePolished();
}

FileSystemUploadTableDelegate::~FileSystemUploadTableDelegate() = default;

void FileSystemUploadTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() == UploadModel::BarColumn) {
        QStyleOptionProgressBar bar;
        // initFrom() also copies the template's own rectangle and state, so the cell's geometry
        // and the row's progress must be filled in after it.
        bar.initFrom(&m_bar);
        bar.rect = barRect(option.rect);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = index.data(UploadModel::ProgressRole).toInt();
        bar.textVisible = false;
        m_bar.style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, &m_bar);
    } else if (index.column() == UploadModel::ActionColumn) {
        const int action = index.data(UploadModel::ActionRole).toInt();
        QStyleOptionButton button;
        button.initFrom(&m_button);
        button.rect = buttonRect(option.rect);
        button.text = actionText(action);
        button.features = QStyleOptionButton::Flat;
        if (action == UploadModel::ActionNone) {
            button.state &= ~QStyle::State_Enabled;
        } else {
            // The template is never under the mouse, so the hover look is taken from the cell's
            // state. It therefore covers the whole cell, not just the button's rectangle.
            button.state |= QStyle::State_Enabled;
            if (option.state & QStyle::State_MouseOver)
                button.state |= QStyle::State_MouseOver;
            else
                button.state &= ~QStyle::State_MouseOver;
        }
        m_button.style()->drawControl(QStyle::CE_PushButton, &button, painter, &m_button);
    }
}

// Acts on the press, not the release, and anywhere in the action cell. The connected model slot
// runs inside the emit and may change the rows, so index must not be used after it; returning true
// at once ends the handling.
bool FileSystemUploadTableDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                                const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonPress && index.column() == UploadModel::ActionColumn) {
        const int action = index.data(UploadModel::ActionRole).toInt();
        if (action == UploadModel::ActionDelete) {
            emit signalDeleteBtnClicked(index.row());
            return true;
        }
        if (action == UploadModel::ActionRetry) {
            emit signalRetryBtnClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

FileSystemUploadTableView::FileSystemUploadTableView(QWidget *parent)
    : QTableView(parent)
    , m_delegate(new FileSystemUploadTableDelegate(this))
{
    setObjectName(QStringLiteral("FileSystemUploadTableView"));
    UploadModel *model = UploadModel::instance();
    setModel(model);
    setItemDelegate(m_delegate);
    // One width per model column, in enum order: a new column needs a new entry here. They add up
    // to 708, within the window's 720. The model must be set before this loop, since a header
    // without sections ignores widths.
    static const int widths[] = {30, 180, 160, 80, 194, 64};
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int column = 0; column < UploadModel::ColumnCount; ++column)
        setColumnWidth(column, widths[column]);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(50);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_delegate, &FileSystemUploadTableDelegate::signalDeleteBtnClicked, model, &UploadModel::remove);
    connect(m_delegate, &FileSystemUploadTableDelegate::signalRetryBtnClicked, model, &UploadModel::retry);
    // New rows appear at the top.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { verticalScrollBar()->setValue(0); });
}

FileSystemUploadWidget::FileSystemUploadWidget(QWidget *parent)
    : ShadowDlg(parent)
{
    setObjectName(QStringLiteral("FSUploadWidget"));
    initWindowButtons(CloseButton);
    auto *titleBar = new CommonTitleBar(m_contentFrame);
    titleBar->setTitle(Locale::instance().GetStringFromID(QStringLiteral("IDS_UPLOAD_LIST")));
    m_view = new FileSystemUploadTableView(m_contentFrame);
    auto *layout = new QVBoxLayout(m_contentFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(m_view);
    setFixedSize(720, 490);
    connect(UploadModel::instance(), &UploadModel::allTaskFinished, this, &FileSystemUploadWidget::slotAllTaskFinished);
}

FileSystemUploadWidget::~FileSystemUploadWidget() = default;

void FileSystemUploadWidget::addFile(const QString &targetDir, const QString &localPath)
{
    UploadModel::instance()->addFile(targetDir, localPath);
}

// Goes through the virtual addFile() for each path, so an override of that one sees these files
// too. As the model puts the newest on top, the last path ends up first.
void FileSystemUploadWidget::addFiles(const QString &targetDir, const QStringList &localPaths)
{
    for (const QString &path : localPaths)
        addFile(targetDir, path);
}

void FileSystemUploadWidget::slotAllTaskFinished()
{
    close();
}

} // namespace OV
