/*
 * Wraps a line edit with floating search and clear buttons and turns its events into the box's own
 * signals. Typed text is reported at once or, after setEditDelay, when typing pauses; the clear
 * button cancels a pending report and sends its own. Return in the edit goes straight out as
 * signal_search, and focus changes set a property that style rules can select on. Both
 * constructors go through init, which creates the children that the other methods use without a
 * null check.
 */
#include "base/widgets/customeditbox.h"

#include "base/locale.h"
#include "base/widgets/customlineedit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegExpValidator>
#include <QStyle>
#include <QTimer>

namespace OV {

namespace {

// A style sheet is matched when a widget is polished, so a changed object name or property needs
// this round trip before its rules apply.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

CustomEditBox::CustomEditBox(QWidget *parent)
    : QFrame(parent)
{
    init(false);
}

CustomEditBox::CustomEditBox(bool disableInputMethod, QWidget *parent)
    : QFrame(parent)
{
    init(disableInputMethod);
}

CustomEditBox::~CustomEditBox()
{
    if (m_editDelayTimer && m_editDelayTimer->isActive())
        m_editDelayTimer->stop();
    // The edit loses focus while the base class tears the box down: its signals must not
    // reach this half-destroyed object.
    if (m_edit)
        m_edit->disconnect(this);
}

void CustomEditBox::init(bool disableInputMethod)
{
    setObjectName(QStringLiteral("CustomEditBox"));

    m_edit = new CustomLineEdit(disableInputMethod, this);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setObjectName(QStringLiteral("CustomEditBoxLineEdit"));
    m_edit->setPlaceholderText(Locale::instance().GetStringFromID(QStringLiteral("IDS_SEARCH_NAME")));
    m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_searchBtn = new QPushButton(this);
    m_searchBtn->setObjectName(QStringLiteral("CustomEditBoxSearchBtn"));
    m_searchBtn->setFixedSize(12, 12);
    // Without a focus policy, a click on this button leaves the cursor in the edit.
    m_searchBtn->setFocusPolicy(Qt::NoFocus);

    m_clearBtn = new QPushButton(this);
    m_clearBtn->setObjectName(QStringLiteral("CustomEditBoxClearBtn"));
    m_clearBtn->setCursor(Qt::PointingHandCursor);
    m_clearBtn->setFixedSize(18, 18);
    m_clearBtn->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    // The buttons float over the edit; keep them above it.
    m_searchBtn->raise();
    m_clearBtn->raise();

    connect(m_clearBtn, &QPushButton::clicked, this, &CustomEditBox::slotClearBtnClicked);
    connect(m_edit, &QLineEdit::textChanged, this, &CustomEditBox::slotTextChanged);
    connect(m_edit, &QLineEdit::textEdited, this, &CustomEditBox::slotTextEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &CustomEditBox::signal_search);
    connect(m_edit, &CustomLineEdit::signal_focusInEvent, this, &CustomEditBox::lineEditFocusIn);
    connect(m_edit, &CustomLineEdit::signal_focusOutEvent, this, &CustomEditBox::lineEditFocusOut);
}

QString CustomEditBox::text() const
{
    return m_edit->text();
}

void CustomEditBox::setText(const QString &text)
{
    m_edit->setText(text);
}

void CustomEditBox::clear()
{
    m_edit->clear();
}

void CustomEditBox::selectAll()
{
    m_edit->selectAll();
}

void CustomEditBox::setPlaceholderText(const QString &text)
{
    m_edit->setPlaceholderText(text);
}

void CustomEditBox::setEditFocus()
{
    m_edit->setFocus();
}

void CustomEditBox::setRegExpValidator(const QString &pattern)
{
    // The validator matches the whole text, so the pattern needs no anchors. Once it is set,
    // returnPressed, and with it signal_search, fires only for acceptable text.
    m_edit->setValidator(
            new QRegExpValidator(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp), this));
}

// The first call creates the timer and thereby switches slotTextEdited from immediate to delayed
// reports; later calls only change the interval.
void CustomEditBox::setEditDelay(int msec)
{
    if (!m_editDelayTimer) {
        m_editDelayTimer = new QTimer(this);
        connect(m_editDelayTimer, &QTimer::timeout, this, [this] {
            // The timer repeats by default; stopping it here gives one report per pause.
            m_editDelayTimer->stop();
            emit signal_textEdited(m_edit->text());
        });
    }
    m_editDelayTimer->setInterval(msec);
}

void CustomEditBox::hideButtons()
{
    m_searchBtn->hide();
    m_clearBtn->hide();
    m_edit->setObjectName(QStringLiteral("CustomEditBoxLineEditNoPaddingLeft"));
    repolish(m_edit);
    m_edit->repaint();
}

// Runs for setText and clear as well as for typing, so the clear button also follows changes made
// by code.
void CustomEditBox::slotTextChanged(QString txt)
{
    m_clearBtn->setVisible(!txt.isEmpty());
}

void CustomEditBox::slotTextEdited(QString txt)
{
    m_clearBtn->setVisible(!txt.isEmpty());
    // Restarting the timer pushes the report back: with a 300 ms delay, edits at 0, 100 and 200 ms
    // give a single report at about 500 ms, carrying the latest text.
    if (m_editDelayTimer)
        m_editDelayTimer->start();
    else
        emit signal_textEdited(m_edit->text());
}

void CustomEditBox::slotClearBtnClicked()
{
    // A pending delayed report would repeat the text that was just cleared.
    if (m_editDelayTimer)
        m_editDelayTimer->stop();
    m_edit->clear();
    // QLineEdit::clear emits textChanged but not textEdited, so listeners learn of the empty text
    // only through this emit.
    emit signal_textEdited(m_edit->text());
}

void CustomEditBox::setEditState(const char *state)
{
    m_edit->setProperty("state", QString::fromLatin1(state));
    repolish(m_edit);
}

void CustomEditBox::lineEditFocusIn()
{
    setEditState("active");
    emit focusIn();
}

void CustomEditBox::lineEditFocusOut()
{
    // Focus that moved to the clear button still counts as inside the box, so the active look
    // stays and no focusOut is sent.
    if (m_clearBtn->hasFocus())
        return;
    setEditState("normal");
    emit focusOut();
}

void CustomEditBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event stops Return from travelling on to a parent, such as a dialog with a
        // default button. When the key is enabled, the signal is sent and the event still goes to
        // the base class.
        if (!m_enterKeyEnabled) {
            event->accept();
            return;
        }
        emit enterKeyPressed();
    }
    QWidget::keyPressEvent(event);
}

void CustomEditBox::resizeEvent(QResizeEvent *event)
{
    // The buttons are outside the layout and have to be placed on each resize. In a 200 x 30 box
    // the search button lands at (7, 9) and the clear button at (175, 6).
    m_searchBtn->move(7, (height() - m_searchBtn->height()) / 2);
    m_clearBtn->move(width() - m_clearBtn->width() - 7, (height() - m_clearBtn->height()) / 2);
    QWidget::resizeEvent(event);
}

} // namespace OV
