/*
 * Builds the shared parts of the answer-card windows: the dialog base, a stack with sliding pages,
 * the row of question tabs and the letters of a question. Tabs, stack and letters do not know each
 * other; they report through navTo, oneBtnRemoved and commitableChanged, and an owner has to keep
 * them in step. Tabs and pages are addressed by zero-based index, while letter kinds count from 1.
 * A corner mark is only recorded when it is set and gets its place and visibility during painting.
 */
#include "orvane/classroomwindow/gadget/answercard/answercardwidgets.h"

#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/flowlayout.h"
#include "base/widgets/roundcornermark.h"
#include "orvane/classroomwindow/classroomwindow.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace OV {

QString answerCardText(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

// --- dialog base ---------------------------------------------------------------------------

AnswerCardBaseWidget::AnswerCardBaseWidget(QWidget *parent)
    : ShadowDlg(parent)
{
    if (ClassroomWindow *window = ClassroomWindow::current()) {
        connect(window, &ClassroomWindow::signal_enterFullScreen, this, &QWidget::show);
        connect(window, &ClassroomWindow::signal_restoreNormalWindow, this, &QWidget::show);
    }
}

AnswerCardBaseWidget::~AnswerCardBaseWidget() = default;

QWidget *AnswerCardBaseWidget::initDialog(const QSize &size)
{
    setFixedSize(size);
    // close() therefore destroys the dialog, so whoever keeps a pointer to it needs a guarded one,
    // such as the QPointer members of AnswerCardTeacher.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *title = new CommonTitleBar(contentFrame());
    title->setTitle(answerCardText("IDS_ANSWER_CARD"));
    return title;
}

QPushButton *AnswerCardBaseWidget::commonButton(const char *textKey)
{
    auto *button = new QPushButton(answerCardText(textKey), contentFrame());
    button->setObjectName(QStringLiteral("CommonBtn1"));
    button->setFixedSize(98, 36);
    return button;
}

// --- sliding stack -------------------------------------------------------------------------

AnswerAnimationStacked::AnswerAnimationStacked(QWidget *parent)
    : QStackedWidget(parent)
{
    m_group = new QParallelAnimationGroup(this);
    m_inAnimation = new QPropertyAnimation(this);
    m_inAnimation->setPropertyName("pos");
    m_inAnimation->setDuration(kSlideMs);
    m_outAnimation = new QPropertyAnimation(this);
    m_outAnimation->setPropertyName("pos");
    m_outAnimation->setDuration(kSlideMs);
    m_group->addAnimation(m_inAnimation);
    m_group->addAnimation(m_outAnimation);
    // The group owns its animations now; keep them parented to it.
    connect(m_outAnimation, &QAbstractAnimation::finished, this, [this] {
        // The out animation finishes before its group does, so m_outgoing is still set here; the
        // group's handler below clears it. The check against currentWidget() keeps a page visible
        // that has become current in the meantime.
        if (m_outgoing && m_outgoing != currentWidget())
            m_outgoing->hide();
    });
    connect(m_group, &QAbstractAnimation::finished, this, [this] {
        m_direction = NoSlide;
        m_outgoing = nullptr;
    });
}

AnswerAnimationStacked::~AnswerAnimationStacked()
{
    m_group->stop();
}

void AnswerAnimationStacked::setCurrentIndexAnimated(int index)
{
    if (index < 0 || index >= count() || index == currentIndex())
        return;
    slide(index);
}

void AnswerAnimationStacked::setCurrentWidgetAnimated(QWidget *page)
{
    setCurrentIndexAnimated(page ? indexOf(page) : -1);
}

void AnswerAnimationStacked::slide(int index)
{
    // The direction has to be read before setCurrentIndex, which changes currentIndex().
    const bool forward = index > currentIndex();
    setCurrentIndex(index);
    // Stopping a group midway does not emit finished, so the page that was sliding out is hidden
    // by hand. The stop must also come before the targets are set below, because
    // QPropertyAnimation refuses a new target while it runs.
    if (m_group->state() != QAbstractAnimation::Stopped) {
        if (m_outgoing && m_outgoing != currentWidget())
            m_outgoing->hide();
        m_group->stop();
    }
    m_direction = forward ? SlideForward : SlideBack;
    QWidget *incoming = currentWidget();
    // The neighbour of the new page slides out, whichever page was shown before.
    QWidget *outgoing = widget(forward ? index - 1 : index + 1);
    // Going from page 0 to page 3, the outgoing page is 2. With no neighbour the new page is
    // simply shown and the slide state is reset.
    if (!incoming || !outgoing) {
        m_outgoing = nullptr;
        m_direction = NoSlide;
        return;
    }
    m_outgoing = outgoing;
    outgoing->show();
    const int inWidth = incoming->width();
    const int outWidth = outgoing->width();
    m_inAnimation->setTargetObject(incoming);
    // With pages 400 wide, a forward slide moves the new page from x = 400 to 0 and the outgoing
    // one from 0 to -400; a slide back mirrors both signs.
    m_inAnimation->setStartValue(QPoint(forward ? inWidth : -inWidth, 0));
    m_inAnimation->setEndValue(QPoint(0, 0));
    m_outAnimation->setTargetObject(outgoing);
    m_outAnimation->setStartValue(QPoint(0, 0));
    m_outAnimation->setEndValue(QPoint(forward ? -outWidth : outWidth, 0));
    m_group->start();
}

// --- question tabs -------------------------------------------------------------------------

namespace {
constexpr int kRemoveButtonSize = 18;
constexpr int kMarkSize = 8;
} // namespace

AnswerNavWidget::AnswerNavWidget(QWidget *parent)
    : QFrame(parent)
{
    setFixedHeight(62);
    setMouseTracking(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(20, 0, 0, 0);
    m_layout->setSpacing(14);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);

    m_removeBtn = new QPushButton(this);
    m_removeBtn->setObjectName(QStringLiteral("AnswerOptionWidget_btn"));
    m_removeBtn->setFixedSize(kRemoveButtonSize, kRemoveButtonSize);
    m_removeBtn->setCursor(Qt::PointingHandCursor);
    m_removeBtn->hide();
    connect(m_removeBtn, &QPushButton::clicked, this, &AnswerNavWidget::removeOneNavBtn);

    m_label = new QLabel(answerCardText("IDS_CHOICE_ANSWER"), this);
    m_label->setObjectName(QStringLiteral("AnswerNavWidget_Label"));
    // Runs while the layout is still empty. After the addWidget and addStretch calls it would take
    // the label and the stretches out again.
    setTabMode(false);
    m_layout->addStretch();
    m_layout->addWidget(m_label);
    m_layout->addStretch();
}

AnswerNavWidget::~AnswerNavWidget() = default;

// Empties the row whatever the mode was: tabs in the layout are deleted, which also takes them out
// of the button group, while the label is spared because m_label is used again. A new tab must
// therefore enter the layout and m_tabs after this call.
void AnswerNavWidget::setTabMode(bool on)
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            if (w != m_label)
                delete w;
        }
        delete item;
    }
    m_tabs.clear();
    m_label->setVisible(!on);
    if (!on)
        m_removeBtn->hide();
    m_tabMode = on;
}

void AnswerNavWidget::addNavButton(int n)
{
    if (n < 0)
        return;
    // The first question has no tab while the label is shown. Adding n = 1 to an empty row first
    // creates tab 0, which switches to tab mode, and then tab 1, so the row shows questions 1 and
    // 2.
    if (m_tabs.isEmpty() && n > 0)
        addNavButton(0);
    auto *tab = new QPushButton;
    tab->setObjectName(QStringLiteral("AnswerNavWidget_Btn"));
    tab->setFixedSize(60, 24);
    tab->setCheckable(true);
    tab->setText(answerCardText("IDS_TOPIC_NUMBER").replace(QLatin1String("%1"), QString::number(n + 1)));
    tab->setCursor(Qt::PointingHandCursor);
    tab->installEventFilter(this);
    connect(tab, &QPushButton::clicked, this, &AnswerNavWidget::onNavBtnClicked);
    // The group id is the zero-based question number, which navTo later passes on; the text shows
    // n + 1.
    m_group->addButton(tab, n);
    if (m_tabMode) {
        // The last layout item is the trailing stretch, so inserting before it keeps the tabs
        // packed to the left.
        m_layout->insertWidget(m_layout->count() - 1, tab);
    } else {
        setTabMode(true);
        m_layout->addWidget(tab);
        m_layout->addStretch();
    }
    // The exclusive group unchecks the previous tab. setChecked does not emit clicked, so navTo
    // stays silent and the owner has to switch the page itself.
    tab->setChecked(true);
    m_tabs.append(tab);
}

void AnswerNavWidget::setCurrentTab(int n)
{
    if (QAbstractButton *tab = m_group->button(n))
        tab->setChecked(true);
}

// With answered set, the mark is deleted, and an index without a mark is accepted; otherwise an
// existing tab gets at most one mark, however often this is called.
void AnswerNavWidget::setCornerMark(int index, bool answered)
{
    if (answered) {
        if (RoundCornerMark *mark = m_marks.take(index))
            delete mark;
        return;
    }
    if (index < 0 || index >= m_tabs.size() || m_marks.contains(index))
        return;
    auto *mark = new RoundCornerMark(-1, -1, this);
    mark->setFixedSize(kMarkSize, kMarkSize);
    // Stays hidden until placeMarks finds the tab unchecked; the update() below brings the paint
    // that calls it.
    mark->hide();
    m_marks.insert(index, mark);
    update();
}

void AnswerNavWidget::onNavBtnClicked()
{
    if (auto *tab = qobject_cast<QAbstractButton *>(sender()))
        emit navTo(m_group->id(tab));
}

void AnswerNavWidget::removeOneNavBtn()
{
    if (m_tabs.isEmpty())
        return;
    QPushButton *last = m_tabs.takeLast();
    // The id has to be read while the tab is still in the group; after removeButton the group
    // returns -1 for it and the mark would stay behind.
    setCornerMark(m_group->id(last), true);
    m_layout->removeWidget(last);
    m_group->removeButton(last);
    delete last;
    m_removeBtn->hide();
    // Removing the selected tab leaves none checked, so the new last tab takes over. If another
    // tab is selected, that selection stays.
    if (!m_group->checkedButton() && !m_tabs.isEmpty())
        m_tabs.last()->setChecked(true);
    emit oneBtnRemoved();
}

bool AnswerNavWidget::removeButtonOffered() const
{
    return m_tabMode && m_removable && m_tabs.size() > 1;
}

bool AnswerNavWidget::eventFilter(QObject *watched, QEvent *event)
{
    // removeButtonOffered() has to be tested before m_tabs.last(), which needs a list that is not
    // empty.
    if (event->type() == QEvent::Enter && removeButtonOffered() && watched == m_tabs.last()
        && m_removeBtn->isHidden()) {
        const QRect r = m_tabs.last()->geometry();
        m_removeBtn->move(r.right() + 2, r.top() - kRemoveButtonSize);
        m_removeBtn->show();
        m_removeBtn->raise();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void AnswerNavWidget::updateRemoveButton(const QPoint &pos)
{
    if (!removeButtonOffered()) {
        m_removeBtn->hide();
        return;
    }
    const QRect last = m_tabs.last()->geometry();
    // For a 60 by 24 tab at (20, 19) the band covers x 20 to 83 and y 16 to 42, and the square x
    // 81 to 98 and y 1 to 18. They overlap, so the pointer can go from the tab to the remove
    // button without crossing a gap that would hide it.
    const QRect band(last.left(), last.top() - 3, 64, last.height() + 3);
    const QRect square(last.right() + 2, last.top() - kRemoveButtonSize, kRemoveButtonSize, kRemoveButtonSize);
    if (band.contains(pos) || square.contains(pos)) {
        if (m_removeBtn->isHidden()) {
            m_removeBtn->move(square.topLeft());
            m_removeBtn->show();
            m_removeBtn->raise();
        }
    } else {
        m_removeBtn->hide();
    }
}

void AnswerNavWidget::mouseMoveEvent(QMouseEvent *event)
{
    updateRemoveButton(event->pos());
    QFrame::mouseMoveEvent(event);
}

void AnswerNavWidget::leaveEvent(QEvent *event)
{
    // The pointer may have left for the remove button itself, which is a child.
    if (!m_removeBtn->underMouse())
        m_removeBtn->hide();
    QFrame::leaveEvent(event);
}

void AnswerNavWidget::placeMarks()
{
    for (auto it = m_marks.constBegin(); it != m_marks.constEnd(); ++it) {
        const int index = it.key();
        RoundCornerMark *mark = it.value();
        if (index >= m_tabs.size()) {
            mark->hide();
            continue;
        }
        QPushButton *tab = m_tabs.at(index);
        // The remove button sits at the same corner, so the mark of the last tab gives way to it.
        const bool lastUnderRemove = index == m_tabs.size() - 1 && m_removeBtn->isVisible();
        if (tab->isChecked() || lastUnderRemove) {
            mark->hide();
            continue;
        }
        const QPoint corner = tab->geometry().topRight() - QPoint(5, 5);
        // This runs inside a paint, so position and visibility are touched only when they differ.
        if (mark->pos() != corner)
            mark->move(corner);
        if (mark->isHidden())
            mark->show();
        mark->raise();
    }
}

void AnswerNavWidget::paintEvent(QPaintEvent *event)
{
    placeMarks();
    QFrame::paintEvent(event);
}

// --- letter buttons ------------------------------------------------------------------------

AnswerOptionBtn::AnswerOptionBtn(int kind, QWidget *parent)
    : QPushButton(parent)
    , m_kind(kind)
{
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    setFixedSize(46, 46);
    setCursor(Qt::PointingHandCursor);
    const bool isLetter = kind >= 1 && kind <= 6;
    QString suffix;
    if (kind == AddOne)
        suffix = QStringLiteral("AddOne");
    else if (isLetter)
        suffix = letterOf(kind);
    setObjectName(QStringLiteral("AnswerOptionBtn_") + suffix);
    setCheckable(isLetter);
    if (isLetter)
        setText(letterOf(kind));
    else if (kind == AddOne)
        setText(QStringLiteral("+"));
}

AnswerOptionBtn::~AnswerOptionBtn() = default;

QString AnswerOptionBtn::letterOf(int kind)
{
    // Kind 3 gives 'A' + 2, which is C; the add and plain kinds give an empty string.
    if (kind < 1 || kind > 6)
        return QString();
    return QString(QChar(QLatin1Char(char('A' + kind - 1))));
}

int AnswerOptionBtn::kindOf(QChar letter)
{
    const ushort c = letter.unicode();
    // Only capitals count: 'F' gives 5 + 1 = 6, while a lowercase 'f' gives 0.
    return c >= 'A' && c <= 'F' ? int(c - 'A') + 1 : 0;
}

QString AnswerOptionBtn::letter() const
{
    return letterOf(m_kind);
}

// --- one question's letters ----------------------------------------------------------------

AnswerOptionWidget::AnswerOptionWidget(QWidget *parent)
    : QFrame(parent)
{
    m_flow = new FlowLayout(this, -1, 40, 20);
    m_flow->setContentsMargins(46, 0, 46, 0);
    m_group = new QButtonGroup(this);
    // Lets several letters of one question be checked at the same time.
    m_group->setExclusive(false);
    connect(m_group, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &AnswerOptionWidget::onOptionClicked);
}

AnswerOptionWidget::~AnswerOptionWidget() = default;

void AnswerOptionWidget::addOption()
{
    // With four letters the next kind is 5, the letter E; at six the call does nothing.
    // addOptionButton itself sets no limit.
    if (m_options.size() < kMaxOptions)
        addOptionButton(m_options.size() + 1);
}

void AnswerOptionWidget::addOptionButton(int kind)
{
    auto *button = new AnswerOptionBtn(kind, this);
    button->installEventFilter(this);
    m_flow->addWidget(button);
    m_options.append(button);
    m_group->addButton(button);
}

void AnswerOptionWidget::addDefaultOptions()
{
    for (int i = 0; i < 4; ++i)
        addOption();
}

bool AnswerOptionWidget::hasChecked() const
{
    // The group tracks its checked button only when exclusive, so ask the buttons.
    for (const AnswerOptionBtn *option : m_options) {
        if (option->isChecked())
            return true;
    }
    return false;
}

QString AnswerOptionWidget::allOptionsText() const
{
    QString text;
    for (const AnswerOptionBtn *option : m_options)
        text += option->letter();
    return text;
}

QString AnswerOptionWidget::checkedOptionsText() const
{
    QString text;
    // Button order decides, not click order: clicking C and then A still gives AC.
    for (const AnswerOptionBtn *option : m_options) {
        if (option->isChecked())
            text += option->letter();
    }
    return text;
}

void AnswerOptionWidget::onOptionClicked(QAbstractButton *button)
{
    Q_UNUSED(button)
    // Whether the question can be committed: unchecking one of two checked letters leaves
    // it committable.
    emit commitableChanged(hasChecked());
}

} // namespace OV
