/*
 * Shows one cloud folder as a table. The view asks the model for a folder, and the model's signals
 * come back to drive the loading animation, the empty or failed message, the header check box and
 * the scroll position. The delegate paints check marks, busy frames and icons straight into the
 * cells and turns mouse events into signals that the view passes on. The drag delegate turns a
 * drop on a folder into a move request, and a finished move asks for the listing again. The view
 * writes the model's hoveredRow, and the delegate reads it when painting.
 */
#include "orvane/mainwindow/filesystem/filesystemtableview.h"

#include "base/locale.h"
#include "base/lottie/commonloadingview.h"
#include "base/widgets/toastwidget.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace OV {
namespace {

using TableModel = FileSystemTableModel;

QString tableText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// QToolTip takes markup for rich text: a name is shown as itself, never as markup.
QString plainToolTip(const QString &text)
{
    // The p tag makes the tool tip read the text as rich text, which turns the escaped characters
    // back into the ones in the name. The pre style keeps runs of spaces and stops the name from
    // wrapping.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// Widths of columns 0 to 5, 806 pixels together. Column 6 has none because it stretches over what
// is left.
constexpr int kColumnWidths[] = {56, 400, 80, 20, 100, 150};
// Used both to scale the movie and to centre its frame: in a row 42 pixels high the frame starts
// (42 - 20) / 2 = 11 pixels below the top. It equals the width of Spare1Column, so a frame fills
// the cell from side to side.
constexpr int kBusySize = 20;

} // namespace

// --- delegate ---------------------------------------------------------------------------

FileSystemTableDelegate::FileSystemTableDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_checkBox(new QCheckBox)
    , m_errorIcon(new QPushButton)
    , m_deleteIcon(new QPushButton)
{
    // The three widgets are not shown. They are patterns whose object names let the style sheet
    // decide how paint draws the check box and the icons.
    m_checkBox->setObjectName(QStringLiteral("CommonCheckBox"));
    m_checkBox->setFixedSize(12, 12);
    m_errorIcon->setObjectName(QStringLiteral("FileSystemTableView_transErrIcon"));
    m_errorIcon->setFixedSize(18, 18);
    m_deleteIcon->setObjectName(QStringLiteral("FileSystemTableView_optDelete"));
    m_deleteIcon->setFixedSize(18, 18);
    // Qt polishes a widget when it is first shown, which does not happen to these. The style sheet
    // must be applied here, after the object names are set, or the drawing in paint would lack its
    // rules.
    for (QWidget *widget : {static_cast<QWidget *>(m_checkBox), static_cast<QWidget *>(m_errorIcon),
                            static_cast<QWidget *>(m_deleteIcon)})
        widget->ensurePolished();
    // Stays null under a parent that is no table view; the busy cells are then not refreshed by
    // the movie and presses on the delete button are ignored.
    m_view = qobject_cast<QTableView *>(parent);
    m_movie = new FileSystemMovie(QStringLiteral(":/Image/Content/Filesystem/file_transing.gif"), "gif", parent);
    m_movie->setScaledSize(QSize(kBusySize, kBusySize));
    // Each new frame only asks for a repaint; the frame itself is drawn by showBusyAnimation in
    // the paint that follows.
    connect(m_movie, &QMovie::frameChanged, this, &FileSystemTableDelegate::updateBusyCells);
}

// The pattern widgets were made without a parent, so nothing else deletes them.
FileSystemTableDelegate::~FileSystemTableDelegate()
{
    delete m_checkBox;
    delete m_errorIcon;
    delete m_deleteIcon;
}

// Shared by paint and editorEvent, so the drawn box and the area that reacts to a press are the
// same. A cell at 0,0 with a height of 42 gives a 12 pixel square at 20,15. The 20 matches the
// left margin of the box in the header, which keeps the two in line.
QRect FileSystemTableDelegate::checkBoxRect(const QRect &cell)
{
    return QRect(cell.x() + 20, cell.y() + cell.height() / 2 - 6, 12, 12);
}

// Leaves 2 pixels free on the right: in a cell at 0,0 that is 20 wide and 42 high, the 18 pixel
// icon lies at 0,12.
QRect FileSystemTableDelegate::errorIconRect(const QRect &cell)
{
    return QRect(cell.x() + cell.width() - 20, cell.y() + cell.height() / 2 - 9, 18, 18);
}

// Takes one hold on the movie per entry, however often the cell is repainted. The set of busy
// entries is keyed by the index's internal pointer, not by the row number, and hideBusyAnimation
// must find the same pointer to give the hold back.
void FileSystemTableDelegate::showBusyAnimation(QPainter *painter, const QRect &cell, const QModelIndex &index) const
{
    // The movie's frame is painted into the cell, not shown by a widget per busy cell: such a
    // widget would be made during a paint, and a reset of the model drops index widgets
    // without a word to the delegate, so the movie would never be let go.
    const void *entry = index.internalPointer();
    if (!m_busy.contains(entry)) {
        m_busy.insert(entry);
        m_movie->acquire();
    }
    painter->drawPixmap(cell.x(), cell.y() + (cell.height() - kBusySize) / 2, m_movie->currentPixmap());
}

// Gives a hold back only if the entry had one, so paint can call this for each idle cell without
// upsetting the balance of acquire and release.
void FileSystemTableDelegate::hideBusyAnimation(const QModelIndex &index) const
{
    if (m_busy.remove(index.internalPointer()))
        m_movie->release();
}

// Gives back one hold per busy entry, so three busy entries mean three releases. It has to run
// before the entries are deleted: a new entry at an old address would otherwise pass for one that
// already holds the movie.
void FileSystemTableDelegate::releaseBusyCells()
{
    for (int i = m_busy.size(); i > 0; --i)
        m_movie->release();
    m_busy.clear();
}

// Repaints the busy cells among the visible rows and leaves the rest of the viewport alone.
void FileSystemTableDelegate::updateBusyCells()
{
    if (!m_view || m_busy.isEmpty() || !m_view->model())
        return;
    const QAbstractItemModel *model = m_view->model();
    const int first = qMax(0, m_view->rowAt(0));
    int last = m_view->rowAt(m_view->viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the bottom edge. Three rows of 42 pixels in a
    // viewport 300 high give -1, and last becomes 2. In an empty model last stays -1 and the loop
    // does not run.
    if (last < 0)
        last = model->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        const QModelIndex cell = model->index(row, TableModel::Spare1Column);
        if (m_busy.contains(cell.internalPointer()))
            m_view->viewport()->update(m_view->visualRect(cell));
    }
}

void FileSystemTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    // The base paint fills the option from the model itself: filling it here as well would
    // ask the model for every role twice per cell.
    QStyleOptionViewItem opt(option);
    // Keeps the style from drawing a focus frame around the current cell.
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);
    // The extra drawing depends on this model's roles and on hoveredRow, so any other model gets
    // the base painting alone.
    const auto *model = qobject_cast<const TableModel *>(index.model());
    if (!model)
        return;
    const int column = index.column();
    if (column == TableModel::CheckColumn && m_checkColumn) {
        QStyleOptionButton box;
        box.initFrom(m_checkBox);
        box.rect = checkBoxRect(option.rect);
        // The state is assigned, not added to, so nothing of the pattern widget's own state shows
        // in the cell; only the entry's check mark decides between on and off.
        box.state = QStyle::State_Enabled
            | (index.data(TableModel::CheckedRole).toBool() ? QStyle::State_On : QStyle::State_Off);
        m_checkBox->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_checkBox);
    } else if (column == TableModel::Spare1Column) {
        const int trans = index.data(TableModel::TransStatusRole).toInt();
        const int upload = index.data(TableModel::UploadStatusRole).toInt();
        // A running upload or conversion wins over an earlier failure: upload 1 with trans 3
        // paints the movie, and the error icon appears only once upload is no longer 1.
        if (upload == 1 || trans == 1) {
            showBusyAnimation(painter, option.rect, index);
        } else {
            // An entry's hold on the movie ends here, when its cell is painted for the first time
            // after the work has stopped.
            hideBusyAnimation(index);
            if (trans == 3) {
                QStyleOptionButton button;
                button.initFrom(m_errorIcon);
                button.rect = errorIconRect(option.rect);
                button.state |= QStyle::State_Enabled;
                m_errorIcon->style()->drawControl(QStyle::CE_PushButton, &button, painter, m_errorIcon);
            }
        }
    }
    // The delete button shows in the hovered row alone, and neither in a public folder nor on a
    // public entry.
    if (model->hoveredRow == index.row() && !model->isPublic() && !index.data(TableModel::PublicRole).toBool()
        && column == TableModel::Spare2Column) {
        QStyleOptionButton button;
        button.initFrom(m_deleteIcon);
        const QRect cell = option.rect;
        // The same arithmetic as in FileSystemTableView::deleteButtonRect, which decides where a
        // press or the pointing hand counts. Change both together, or the drawn button and its
        // active area drift apart.
        button.rect = QRect(cell.x() + cell.width() / 2 - 9, cell.y() + cell.height() / 2 - 9, 18, 18);
        button.state |= QStyle::State_Enabled;
        m_deleteIcon->style()->drawControl(QStyle::CE_PushButton, &button, painter, m_deleteIcon);
    }
}

// Check box and delete button react to the press, a row click to the release. Presses of the right
// button do not arrive, since the view's mousePressEvent keeps them from the base class.
bool FileSystemTableDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const int column = index.column();
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        if (column == TableModel::CheckColumn && m_checkColumn && checkBoxRect(option.rect).contains(pos)) {
            // A public entry cannot be checked; the signal lets the view say so in a toast, and
            // the mark stays as it is.
            if (index.data(TableModel::PublicRole).toBool())
                emit publicFileClicked();
            else
                model->setData(index, !index.data(TableModel::CheckedRole).toBool(), TableModel::CheckedRole);
        } else if (column == TableModel::Spare2Column) {
            auto *view = qobject_cast<FileSystemTableView *>(m_view);
            if (view && view->deleteButtonRect(index.row()).contains(pos))
                emit deleteRowClicked(index.row());
        }
    } else if (event->type() == QEvent::MouseButtonRelease && column != TableModel::CheckColumn
               && column != TableModel::Spare2Column) {
        // The check and delete columns are left out, so using their controls does not count as a
        // click on the row as well.
        emit rowClicked(index);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- drag delegate ----------------------------------------------------------------------

FileSystemTableDragDelegate::FileSystemTableDragDelegate(QAbstractItemView *view)
    : TableDragDelegate(view)
    , m_client(new FileSystemHttpHelper(this))
{
    // A refused move is a failure too: the client reports any code but 0 as one.
    connect(m_client, &FileSystemHttpHelper::moveFileReply, this, &TableDragDelegate::dragDone);
    connect(m_client, &FileSystemHttpHelper::moveFileNetError, this, &TableDragDelegate::dragFailed);
}

// Builds the frame that follows the pointer, half transparent and hidden at first. It is a child
// of the view, so Qt may delete it before this delegate goes.
void FileSystemTableDragDelegate::createDragWidget()
{
    auto *widget = new QFrame(view());
    widget->setObjectName(QStringLiteral("FileSystemDragDisplayWidget"));
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    m_icon = new QLabel(widget);
    m_name = new QLabel(widget);
    m_name->setObjectName(QStringLiteral("TableDragDisplayName"));
    // A file name is shown as it is, even if it looks like markup.
    m_name->setTextFormat(Qt::PlainText);
    layout->addWidget(m_icon);
    layout->addSpacing(20);
    layout->addWidget(m_name);
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.5);
    widget->setGraphicsEffect(effect);
    widget->hide();
    m_dragWidget = widget;
    // Clears the pointers when the frame goes, so that prepareDragWidget and onEnterIndex return
    // early and do not touch deleted labels.
    connect(widget, &QObject::destroyed, this, [this] {
        m_dragWidget = nullptr;
        m_icon = nullptr;
        m_name = nullptr;
    });
}

void FileSystemTableDragDelegate::prepareDragWidget()
{
    if (!m_icon || !m_name)
        return;
    m_icon->setPixmap(m_pressedIndex.data(TableModel::IconRole).value<QPixmap>().scaled(22, 22));
    m_icon->setFixedSize(22, 22);
    m_name->setText(m_pressedIndex.data(TableModel::NameRole).toString());
    // The label takes the size of the new name first, because the frame is then fitted around it.
    m_name->adjustSize();
    m_dragWidget->adjustSize();
}

// Tells the user whether a drop would count here: over a drop target the icon is that of the
// dragged entry, over anything else the forbidden sign.
void FileSystemTableDragDelegate::onEnterIndex(const QModelIndex &index)
{
    if (!m_icon)
        return;
    if (index.data(TableModel::DropTargetRole).toInt() == 1)
        m_icon->setPixmap(m_pressedIndex.data(TableModel::IconRole).value<QPixmap>().scaled(22, 22));
    else
        m_icon->setPixmap(QPixmap(QStringLiteral(":/Image/Content/Filesystem/icon_forbid.png")).scaled(22, 22));
}

bool FileSystemTableDragDelegate::shouldShowDragWidget(const QPoint &pos)
{
    // Folders are never dragged.
    if (m_pressedIndex.sibling(m_pressedIndex.row(), TableModel::NameColumn).data(TableModel::CheckedRole).toBool())
        return false;
    return TableDragDelegate::shouldShowDragWidget(pos);
}

// Turns the drop into a move request; its answer comes back as dragDone or dragFailed. A drop that
// does not fit, such as one on a file, on a public folder or on the dragged entry itself, ends
// without a request and without either signal.
void FileSystemTableDragDelegate::dropOnIndex(const QModelIndex &index)
{
    auto *model = qobject_cast<TableModel *>(view()->model());
    if (!model)
        return;
    FileItem *target = model->itemAt(index.row());
    FileItem *source = model->itemAt(m_pressedIndex.row());
    if (!target || !source || target == source || !target->isDir() || source->isDir() || target->is_public
        || source->is_public || source->name.isEmpty())
        return;
    // The request takes the full new path: a.txt dropped on /docs is moved to /docs/a.txt. A
    // folder path that already ends in a slash gets no second one.
    QString folder = target->filepath;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_client->moveFile(source->filepath, folder + source->name);
}

// Public entries are ruled out here, folders only later in shouldShowDragWidget.
bool FileSystemTableDragDelegate::canDragIndex(const QModelIndex &index)
{
    return index.isValid() && !index.data(TableModel::PublicRole).toBool();
}

// --- header, message, tip ----------------------------------------------------------------

FileSystemTableHeaderView::FileSystemTableHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_box(new QWidget(this))
    , m_checkBox(new QCheckBox(m_box))
{
    setObjectName(QStringLiteral("FileSystemWidget_Header"));
    m_checkBox->setObjectName(QStringLiteral("CommonCheckBox"));
    m_checkBox->setFixedSize(12, 12);
    auto *layout = new QHBoxLayout(m_box);
    layout->setContentsMargins(20, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_checkBox);
    m_box->setGeometry(0, 0, 56, 30);
    // The box is an ordinary child widget that the header does not lay out, so it has to follow
    // the size and position of section 0 by hand.
    connect(this, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section == 0)
            m_box->setGeometry(sectionViewportPosition(0), 0, size, sizeHint().height());
    });
}

FileSystemTableMsgWidget::FileSystemTableMsgWidget(QWidget *parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("FileSystemTableMsgWidget"));
    m_icon->setFixedSize(210, 162);
    m_text->setObjectName(QStringLiteral("FileSystemTableMsgWidget_msg"));
    m_text->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addWidget(m_text, 0, Qt::AlignHCenter);
}

// Switches between the failure and the empty look of one and the same widget; the icon comes from
// the style sheet rule for the object name.
void FileSystemTableMsgWidget::showMessage(bool failed)
{
    m_failed = failed;
    m_icon->setObjectName(failed ? QStringLiteral("FileSystemTableMsgWidget_errorIcon")
                                 : QStringLiteral("FileSystemTableMsgWidget_emptyIcon"));
    // The style sheet is matched against the object name when a widget is polished. Without this
    // the label would keep the icon of its former name.
    m_icon->style()->unpolish(m_icon);
    m_icon->style()->polish(m_icon);
    m_text->setText(tableText(failed ? "IDS_FS_LOAD_FAILED" : "IDS_EMPTY_FOLDER"));
    show();
    raise();
}

QString FileSystemTableMsgWidget::text() const
{
    return m_text->text();
}

// A separate window without a parent, so that it can reach beyond the table; the view that makes
// it has to delete it.
FileSystemToolTip::FileSystemToolTip()
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *arrowFrame = new QFrame(this);
    arrowFrame->setFixedSize(10, 138);
    auto *arrowLayout = new QVBoxLayout(arrowFrame);
    arrowLayout->setContentsMargins(0, 0, 0, 0);
    auto *arrow = new QLabel(arrowFrame);
    arrow->setObjectName(QStringLiteral("FileSystemToolTip_arrow"));
    arrowLayout->addStretch();
    arrowLayout->addWidget(arrow);
    arrowLayout->addStretch();
    auto *content = new QFrame(this);
    content->setObjectName(QStringLiteral("FileSystemToolTip_content"));
    content->setFixedSize(300, 286);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(15, 20, 15, 0);
    m_msg = new QLabel(content);
    m_msg->setObjectName(QStringLiteral("FileSystemToolTip_msg"));
    m_msg->setWordWrap(true);
    // The text contains a file name, which must not be read as markup.
    m_msg->setTextFormat(Qt::PlainText);
    contentLayout->addWidget(m_msg);
    contentLayout->addStretch();
    layout->addWidget(arrowFrame);
    layout->addWidget(content);
    layout->addStretch();
}

void FileSystemToolTip::setText(const QString &text)
{
    m_msg->setText(text);
}

QString FileSystemToolTip::text() const
{
    return m_msg->text();
}

// --- view -------------------------------------------------------------------------------

FileSystemTableView::FileSystemTableView(QWidget *parent)
    : QTableView(parent)
{
    // Calls refresh once the connection is back; slotNetError starts the wait.
    m_recovery = new NetStatusListener([this] { refresh(); }, this);
    m_drag = new FileSystemTableDragDelegate(this);
    setObjectName(QStringLiteral("FileSystemTableView"));
    m_delegate = new FileSystemTableDelegate(this);
    m_header = new FileSystemTableHeaderView(this);
    setHorizontalHeader(m_header);
    setItemDelegate(m_delegate);
    // Comes after the header and the delegate, because setModel wires the model to them, and
    // before the column settings below, because the header has no sections until it has a model.
    setModel(GlobalFileSystemModel::instance());
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 6; ++column)
        setColumnWidth(column, kColumnWidths[column]);
    // Column 3 is left out and keeps the header's default mode.
    for (int column : {0, 1, 2, 4, 5})
        m_header->setSectionResizeMode(column, QHeaderView::Fixed);
    m_header->setSectionResizeMode(6, QHeaderView::Stretch);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(42);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tip = new FileSystemToolTip;
    m_tip->hide();
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Without tracking, moves with no button held would not arrive, and neither the hover nor the
    // entered signal would work.
    setMouseTracking(true);
    setWordWrap(false);

    connect(this, &QAbstractItemView::entered, this, &FileSystemTableView::slotShowToolTip);
    connect(this, &QAbstractItemView::entered, m_drag, &TableDragDelegate::procMouseEntered);
    connect(this, &QAbstractItemView::doubleClicked, this, &FileSystemTableView::slotDoubleClickItem);
    connect(this, &FileSystemTableView::currentDirChanged, this, &FileSystemTableView::slotCurrentDirChanged);
    // clicked comes from the user alone. With toggled, each setChecked in uncheckAllBox or
    // slotDataChanged would run slotCheckAll and change the marks of the entries.
    connect(m_header->checkBox(), &QCheckBox::clicked, this, &FileSystemTableView::slotCheckAll);
    // Scrolling moves the rows under a resting pointer without a mouse move, so the hovered row is
    // worked out again from the pointer's position.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateHover(viewport()->mapFromGlobal(QCursor::pos())); });
    connect(m_delegate, &FileSystemTableDelegate::deleteRowClicked, this, &FileSystemTableView::deleteRowClicked);
    connect(m_delegate, &FileSystemTableDelegate::rowClicked, this, &FileSystemTableView::rowClicked);
    connect(m_delegate, &FileSystemTableDelegate::publicFileClicked, this,
            &FileSystemTableView::onPublicFileCheckBoxClicked);
    // The listing is asked for again after a move, since the moved entry no longer belongs where
    // it was.
    connect(m_drag, &TableDragDelegate::dragDone, this, [this] {
        cdDir(m_model->currentPath(), m_model->isPublic());
        uncheckAllBox();
    });
    connect(m_drag, &TableDragDelegate::dragFailed, this,
            [this] { ToastWidget::showToast(viewport(), tableText("IDS_MOVE_FILE_NET_ERROR"), 3000); });
    // Mouse events of an item view go to its viewport, so the filter has to sit there and not on
    // the view.
    viewport()->installEventFilter(m_drag);

    m_loading = new CommonLoadingView(this);
    m_loading->move((width() - m_loading->width()) / 2, (height() - m_loading->height()) / 2);
    m_loading->setFixedSize(40, 40);
    m_loading->hide();
}

FileSystemTableView::~FileSystemTableView()
{
    delete m_tip;
}

// Drops the ties to the old model before the new one is connected. The busy cells are released
// first, while the entries behind them still exist. The other methods use m_model without a check,
// so they need a FileSystemTableModel to be set.
void FileSystemTableView::setModel(QAbstractItemModel *model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    if (m_delegate)
        m_delegate->releaseBusyCells();
    // Qt makes a new selection model for each model and does not delete the former one, so it is
    // fetched before the switch and deleted after it. One that belongs to the global model is left
    // alone.
    QItemSelectionModel *old = selectionModel();
    QTableView::setModel(model);
    if (old && old->model() != GlobalFileSystemModel::instance())
        delete old;
    m_model = qobject_cast<FileSystemTableModel *>(model);
    if (!m_model)
        return;
    // A reset may delete the entries the busy cells stand for.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_delegate->releaseBusyCells(); });
    // The model sorts without a signal of its own, so the rows are put in order here before
    // signalModelReset; whoever listens to it sees the final order.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_model->sort();
        emit signalModelReset();
    });
    // Check marks are counted again only when one may have changed, not on a status push.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QVector<int> &roles) {
                // An empty list of roles means, by Qt's convention, that any role may have
                // changed, so it counts as a possible change of the marks.
                if (roles.isEmpty() || roles.contains(TableModel::CheckedRole))
                    slotDataChanged();
            });
    connect(m_model, &FileSystemTableModel::pathChanged, this, &FileSystemTableView::currentDirChanged);
    connect(m_model, &FileSystemTableModel::netError, this, &FileSystemTableView::slotNetError);
    connect(m_model, &FileSystemTableModel::beginCdDir, this, [this] {
        // Centred anew at each start, because the viewport may have changed its size since the
        // last one.
        m_loading->move((viewport()->width() - m_loading->width()) / 2,
                        (viewport()->height() - m_loading->height()) / 2);
        m_loading->show();
        m_loading->raise();
    });
}

// An empty path leads to the personal root, whatever isPublic says. The result is always false and
// tells nothing about the request; the outcome arrives through the model's pathChanged or
// netError.
bool FileSystemTableView::cdDir(const QString &path, bool isPublic)
{
    if (path.isEmpty())
        m_model->cdPath(QStringLiteral("/"), false);
    else
        m_model->cdPath(path, isPublic);
    return false;
}

// Stays on the side, public or personal, that is open now, and drops the filter so that the folder
// is listed in full.
void FileSystemTableView::cdFromTrace(const QString &path)
{
    m_model->setFilter(QString());
    cdDir(path, m_model->isPublic());
}

// Also what runs after the connection returns. If no folder has been listed yet, the current path
// is empty and cdDir goes to the personal root.
void FileSystemTableView::refresh()
{
    cdDir(m_model->currentPath(), m_model->isPublic());
    uncheckAllBox();
}

FileItem *FileSystemTableView::itemAt(int row) const
{
    return m_model->itemAt(row);
}

void FileSystemTableView::checkedItems(QVector<FileItem *> &out) const
{
    m_model->checkedItems(out);
}

// The marks are cleared before the filter changes the rows, so that an entry the new filter hides
// does not stay checked out of sight.
void FileSystemTableView::setFilter(const QString &text)
{
    m_model->setAllChecked(false);
    m_model->setFilter(text);
}

bool FileSystemTableView::isPublic() const
{
    return m_model->isPublic();
}

int FileSystemTableView::rowCount() const
{
    return m_model->rowCount();
}

QString FileSystemTableView::currentPath() const
{
    return m_model->currentPath();
}

// Works in one direction only: false changes nothing. The column is not removed but shrinks from
// 56 to 20 pixels and stays as a margin, so the column numbers remain valid.
void FileSystemTableView::setCheckColumnHidden(bool hidden)
{
    if (!hidden)
        return;
    m_delegate->setCheckColumnShown(false);
    m_header->checkBox()->hide();
    setColumnWidth(0, 20);
}

void FileSystemTableView::setColumnResizeMode(int column, QHeaderView::ResizeMode mode)
{
    m_header->setSectionResizeMode(column, mode);
}

// A width of zero or less is ignored and the model keeps the one it has.
void FileSystemTableView::setNameElideWidth(int width)
{
    if (width > 0)
        m_model->setNameElideWidth(width);
}

// The message belongs to no layout, so its place is given from outside; it is made here if need be
// and stays hidden until updateMessage shows it.
void FileSystemTableView::setMessageGeometry(const QRect &rect)
{
    m_messageRect = rect;
    if (!m_message) {
        m_message = new FileSystemTableMsgWidget(this);
        m_message->hide();
    }
    m_message->setGeometry(rect);
}

void FileSystemTableView::updateItem(const FileItem &item)
{
    m_model->updateItem(item);
}

// In viewport coordinates, like the positions it is compared with. A cell at 0,0 that is 100 wide
// and 42 high gives an 18 pixel square at 41,12. A missing row or a public entry gives an empty
// rectangle, which contains no point.
QRect FileSystemTableView::deleteButtonRect(int row) const
{
    const QModelIndex index = m_model->index(row, TableModel::Spare2Column);
    if (!index.isValid() || index.data(TableModel::PublicRole).toBool())
        return QRect();
    const QRect cell = visualRect(index);
    return QRect(cell.x() + cell.width() / 2 - 9, cell.y() + cell.height() / 2 - 9, 18, 18);
}

// Changes the header box alone; the marks of the entries stay as they are.
void FileSystemTableView::uncheckAllBox()
{
    m_header->checkBox()->setChecked(false);
}

void FileSystemTableView::slotCheckAll(bool state)
{
    m_model->setAllChecked(state);
}

// Runs when the pointer enters a cell. A shortened name gets its full text in the ordinary tool
// tip, a failed conversion gets the larger tip, and other cells take the ordinary tool tip away.
void FileSystemTableView::slotShowToolTip(const QModelIndex &index)
{
    if (index.column() == TableModel::NameColumn && index.data(TableModel::NameElidedRole).toBool()) {
        QToolTip::showText(QCursor::pos(), plainToolTip(index.data(TableModel::NameRole).toString()), this);
        return;
    }
    if (index.column() == TableModel::StateColumn || index.column() == TableModel::Spare1Column) {
        if (index.data(TableModel::TransStatusRole).toInt() == 3)
            showFailureTip(index);
        else if (m_tip->isVisible())
            m_tip->hide();
    }
    QToolTip::hideText();
}

void FileSystemTableView::showFailureTip(const QModelIndex &index)
{
    const int code = index.data(TableModel::TransResultCodeRole).toInt();
    const QString name = index.data(TableModel::NameRole).toString();
    const QRect r = visualRect(index);
    QPoint pos = viewport()->mapToGlobal(r.topLeft());
    pos.rx() += r.width();
    // Puts the tip at the right edge of the cell and above it: with rows of 42 pixels its top is 2
    // * 42 + 8 = 92 pixels over the top of the cell.
    pos.ry() -= 2 * r.height() + 8;
    m_tip->setText(transFailReasonText(code, name) + fileSystemToolTip());
    m_tip->move(pos);
    m_tip->show();
}

// The header box is on only while every checkable entry is checked: 5 of 5 sets it, 4 of 5 clears
// it. The test for more than 0 keeps it off where nothing can be checked, as 0 of 0 would match
// too.
void FileSystemTableView::slotDataChanged()
{
    const int checked = m_model->checkedCount();
    QCheckBox *box = m_header->checkBox();
    if (checked == m_model->checkableCount() && checked > 0) {
        if (!box->isChecked())
            box->setChecked(true);
    } else if (box->isChecked()) {
        box->setChecked(false);
    }
    emit selectedCountChanged(checked);
}

void FileSystemTableView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                      const QVector<int> &roles)
{
    // Qt 5 repaints the whole viewport for any change of more than one cell; a change of known
    // roles repaints its own cells. Size changes and changes of every role take Qt's way.
    if (topLeft == bottomRight || !topLeft.isValid() || !bottomRight.isValid() || topLeft.model() != model()
        || roles.isEmpty() || roles.contains(Qt::SizeHintRole)) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    if (isVisible())
        viewport()->update(visualRegionForSelection(QItemSelection(topLeft, bottomRight)));
#ifndef QT_NO_ACCESSIBILITY
    // The base class reports the change to assistive tools itself; this path goes around it and
    // has to do the same.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(topLeft.row());
        event.setFirstColumn(topLeft.column());
        event.setLastRow(bottomRight.row());
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void FileSystemTableView::slotDoubleClickItem(const QModelIndex &index)
{
    // Two quick clicks on a check box toggle marks and must not open the folder as well.
    if (!index.isValid() || index.column() == TableModel::CheckColumn)
        return;
    // The index names a row of the filtered list, so the filter is cleared only after cdRow has
    // used it, and only if a folder was entered.
    if (m_model->cdRow(index)) {
        uncheckAllBox();
        m_model->setFilter(QString());
    }
}

void FileSystemTableView::slotCurrentDirChanged()
{
    uncheckAllBox();
    verticalScrollBar()->setValue(0);
    updateMessage(false);
    // Leaves the animation up for 200 ms after the listing has arrived. With m_loading as the
    // receiver, the call is dropped if the widget is gone by then.
    QTimer::singleShot(200, m_loading, &QWidget::hide);
}

void FileSystemTableView::slotNetError()
{
    // A listing the service refused keeps its rows; only a lost listing shows the failure.
    updateMessage(m_model->rowCount() == 0);
    m_loading->hide();
    m_recovery->waitForRecovery();
}

void FileSystemTableView::onPublicFileCheckBoxClicked()
{
    ToastWidget::showToast(this, tableText("IDS_PUBLIC_FILE_CANNOT_OPERATE"), 3000);
}

// Failure comes first, then the row count decides: any row hides the message, none shows the text
// for an empty folder. The rows are those that pass the filter, so a filter without a match counts
// as empty here.
void FileSystemTableView::updateMessage(bool failed)
{
    if (!m_message) {
        m_message = new FileSystemTableMsgWidget(this);
        if (m_messageRect.isValid())
            m_message->setGeometry(m_messageRect);
        m_message->hide();
    }
    if (failed) {
        m_message->showMessage(true);
    } else if (m_model->rowCount() > 0) {
        m_message->hide();
    } else {
        m_message->showMessage(false);
    }
}

// Takes a position in viewport coordinates, from a mouse move or from scrolling, and sets the
// hovered row, the pointer shape and the delete hint. Below the last row there is no index and the
// hovered row becomes -1.
void FileSystemTableView::updateHover(const QPoint &pos)
{
    const QModelIndex index = indexAt(pos);
    const int previous = m_model->hoveredRow;
    if (!index.isValid()) {
        m_model->hoveredRow = -1;
    } else {
        m_model->hoveredRow = index.row();
        // The failure tip belongs to the state and Spare1 columns, so it goes as soon as the
        // pointer is over another one.
        if (index.column() != TableModel::StateColumn && index.column() != TableModel::Spare1Column)
            m_tip->hide();
        if (index.column() == TableModel::Spare2Column && deleteButtonRect(index.row()).contains(pos)) {
            viewport()->setCursor(Qt::PointingHandCursor);
            QToolTip::showText(QCursor::pos(), tableText("IDS_DELETE"), this);
        } else {
            if (index.column() == TableModel::Spare2Column)
                QToolTip::hideText();
            viewport()->setCursor(Qt::ArrowCursor);
        }
    }
    // The delete button has to vanish from the old row and appear in the new one, so the viewport
    // is repainted, but only if the row has changed.
    if (previous != m_model->hoveredRow)
        viewport()->update();
}

// A right press ends here, so it neither selects a row nor reaches the delegate.
void FileSystemTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

// The hover comes first, so hoveredRow is already right when the base class emits entered and when
// mouseMove is sent.
void FileSystemTableView::mouseMoveEvent(QMouseEvent *event)
{
    updateHover(event->pos());
    QTableView::mouseMoveEvent(event);
    emit mouseMove(event->pos());
}

void FileSystemTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
        // With whole rows selected, one row gives as many indexes as there are columns, which is
        // 7; any other number means there is no full row to open.
        if (selected.size() == TableModel::ColumnCount) {
            FileItem *item = m_model->itemAt(selected.first().row());
            if (item && item->isDir())
                cdDir(item->filepath, item->is_public);
        }
        // The key is used up even if the row is a file or nothing is selected, so it does not
        // travel on to the parent widget.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        // The view deletes nothing itself; whoever receives the signal decides.
        emit deleteKeyPressed();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// No mouse move tells that the pointer has left, so the hovered row and its delete button are
// cleared here. The tip is a window of its own and would otherwise stay on the screen.
void FileSystemTableView::leaveEvent(QEvent *event)
{
    m_model->hoveredRow = -1;
    viewport()->update();
    m_tip->hide();
    QTableView::leaveEvent(event);
}

} // namespace OV
