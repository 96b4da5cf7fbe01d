/*
 * Lays out two dialogs on the content frame they inherit from MaskLayerDlg: a message box and a
 * prompt for one line of text. Both take their buttons from one helper and the standard button
 * texts from the string table. The message box ends in QDialog's accepted or rejected signal,
 * which showMessage ties to the callbacks. The prompt instead emits its own ok or cancel and then
 * closes its window.
 */
#include "base/widgets/custommsgbox.h"

#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customlineedit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

namespace {

QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

QPushButton *makeStockButton(QWidget *parent, const char *objectName, const char *textKey)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFixedSize(98, 28);
    button->setText(text(textKey));
    // The layout then places the widget's real rectangle, not one adjusted by the style, so the 98
    // by 28 size is what the row reckons with.
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    return button;
}

} // namespace

CustomMsgBox::CustomMsgBox(QWidget *parent, const QString &title, int buttons,
                           const QString &confirmText, const QString &cancelText)
    : MaskLayerDlg(parent)
{
    setObjectName(QStringLiteral("CustomMsgBox"));
    setEnterEnabled(true);

    auto *titleBar = new CommonTitleBar(this);
    titleBar->setTitle(title);

    auto *content = new QFrame(this);
    content->setObjectName(QStringLiteral("CustomMsgBoxContentFrame"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    m_contentLabel = new QLabel(content);
    m_contentLabel->setObjectName(QStringLiteral("CustomMsgBoxContentLabel"));
    // The margin of 30 on each side leaves 360 by 40 pixels for the wrapped text; the label does
    // not grow with a longer message.
    m_contentLabel->setFixedSize(420, 100);
    m_contentLabel->setMargin(30);
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    contentLayout->addWidget(m_contentLabel);

    m_confirmBtn = makeStockButton(content, "CommonBtn1", "IDS_CONFIRM");
    m_confirmBtn->setDefault(true);
    m_cancelBtn = makeStockButton(content, "CommonBtn2", "IDS_CANCEL");

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(0);
    buttonRow->addStretch();
    // Both buttons exist in every case, so the accessors never return null; the one not wanted is
    // hidden and left out of the row. A value other than CancelOnly or ConfirmAndCancel gives the
    // confirm button alone.
    if (buttons == CancelOnly) {
        m_confirmBtn->hide();
        buttonRow->addWidget(m_cancelBtn);
    } else if (buttons == ConfirmAndCancel) {
        buttonRow->addWidget(m_confirmBtn);
        buttonRow->addSpacing(30);
        buttonRow->addWidget(m_cancelBtn);
    } else {
        m_cancelBtn->hide();
        buttonRow->addWidget(m_confirmBtn);
    }
    buttonRow->addStretch();
    contentLayout->addLayout(buttonRow);
    contentLayout->addSpacing(20);

    // The title bar and the content were created as children of the box; adding them to this
    // layout moves them under m_contentFrame.
    auto *frameLayout = new QVBoxLayout(m_contentFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(titleBar);
    frameLayout->addWidget(content);

    // Replaces the standard text set by makeStockButton, so this has to come after the buttons are
    // made.
    if (!confirmText.isEmpty())
        m_confirmBtn->setText(confirmText);
    if (!cancelText.isEmpty())
        m_cancelBtn->setText(cancelText);

    connect(m_confirmBtn, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] { reject(); });

    // Label, buttons and bottom gap take 100 + 28 + 20 = 148 pixels of the height, which leaves 62
    // for the title bar.
    setFixedSize(430, 210);
}

CustomMsgBox::~CustomMsgBox() = default;

void CustomMsgBox::setText(const QString &text)
{
    m_contentLabel->setText(text);
}

// The callbacks run after this function has returned, so anything they capture by reference must
// outlive the box.
void CustomMsgBox::showMessage(QWidget *parent, const QString &title, const QString &text,
                               std::function<void()> onConfirm, std::function<void()> onCancel,
                               int buttons, const QString &confirmText,
                               const QString &cancelText, const QRect &maskRect)
{
    auto *box = new CustomMsgBox(parent, title, buttons, confirmText, cancelText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(text);
    QRect rect = maskRect;
    // QRect counts as empty when its width or height is zero or negative. With no parent either,
    // the empty rectangle is passed on as it is.
    if (rect.isEmpty() && parent)
        rect = parent->rect();
    box->setMaskRect(rect);
    // Calling an empty std::function throws, so only a callback that holds a target is connected.
    // The box is the connection's context, which ends the connection when the box is destroyed.
    if (onConfirm)
        connect(box, &QDialog::accepted, box, std::move(onConfirm), Qt::DirectConnection);
    if (onCancel)
        connect(box, &QDialog::rejected, box, std::move(onCancel), Qt::DirectConnection);
    box->show();
}

CustomInputDlg::CustomInputDlg(QWidget *parent)
    : MaskLayerDlg(parent)
{
    setObjectName(QStringLiteral("CustomInputDlg"));
    setFixedSize(420, 200);
    setEnterEnabled(true);
    initWindowButtons(CloseButton);

    auto *mainLayout = new QVBoxLayout(m_contentFrame);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    m_titleBar = new CommonTitleBar(m_contentFrame);

    m_edit = new CustomLineEdit(false, m_contentFrame);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setObjectName(QStringLiteral("CommonEdit"));
    m_edit->setFixedSize(200, 26);
    // A starting limit that setMaxLength can replace.
    m_edit->setMaxLength(100);

    m_label = new QLabel(m_contentFrame);
    m_label->setObjectName(QStringLiteral("CustomInputContentLabel"));
    auto *editRow = new QHBoxLayout;
    editRow->addStretch();
    editRow->addWidget(m_label);
    editRow->addSpacing(10);
    editRow->addWidget(m_edit);
    editRow->addSpacing(10);
    editRow->addStretch();

    m_tip = new QLabel(m_contentFrame);
    m_tip->setObjectName(QStringLiteral("CustomInputContentTip"));

    m_okBtn = makeStockButton(m_contentFrame, "CommonBtn1", "IDS_CONFIRM");
    // The edit starts empty, so OK starts disabled; the textEdited handler below enables it.
    m_okBtn->setEnabled(false);
    m_okBtn->setDefault(true);
    m_cancelBtn = makeStockButton(m_contentFrame, "CommonBtn2", "IDS_CANCEL");

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_okBtn);
    buttonRow->addSpacing(30);
    buttonRow->addWidget(m_cancelBtn);
    buttonRow->addStretch();

    mainLayout->addWidget(m_titleBar);
    mainLayout->addStretch();
    mainLayout->addLayout(editRow);
    mainLayout->addSpacing(9);
    mainLayout->addWidget(m_tip, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    mainLayout->addStretch();
    mainLayout->addLayout(buttonRow);
    mainLayout->addSpacing(20);

    // Focus set before the dialog is shown is remembered and takes effect once the window is
    // active, which showEvent asks for.
    m_edit->setFocus();
    // Both start without text and stay hidden until setLabelText or setTip supplies some.
    m_label->hide();
    m_tip->hide();

    connect(m_okBtn, &QPushButton::clicked, this, [this] {
        // Emitted before closing, so a directly connected slot runs while the dialog is still
        // open.
        emit ok(m_edit->text());
        // The qualified call bypasses this class's close(), which would emit cancel right after
        // ok.
        QWidget::close();
    });
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        emit cancel();
        // Qualified here too, since close() would emit cancel a second time.
        QWidget::close();
    });
    // textEdited reports the user's edits, not setText calls on the edit. Only emptiness is
    // tested, so a single space enables OK.
    connect(m_edit, &QLineEdit::textEdited, this,
            [this] { m_okBtn->setEnabled(!m_edit->text().isEmpty()); });
}

CustomInputDlg::~CustomInputDlg() = default;

void CustomInputDlg::setTitle(const QString &title)
{
    m_titleBar->setTitle(title);
}

void CustomInputDlg::setLabelText(const QString &text)
{
    m_label->setText(text);
    // An empty text hides the label, but the 10-pixel spacer next to it stays in the row.
    m_label->setVisible(!text.isEmpty());
}

void CustomInputDlg::setTip(const QString &tip)
{
    m_tip->setText(tip);
    m_tip->setVisible(!tip.isEmpty());
}

void CustomInputDlg::setMaxLength(int length)
{
    m_edit->setMaxLength(length);
}

void CustomInputDlg::setValidator(QValidator *validator)
{
    // The edit does not take ownership, so the validator must be kept and freed elsewhere; null
    // removes the current one.
    m_edit->setValidator(validator);
}

bool CustomInputDlg::close()
{
    // cancel goes out before the window is asked to close, whatever that call then returns.
    emit cancel();
    return QWidget::close();
}

void CustomInputDlg::showEvent(QShowEvent *event)
{
    MaskLayerDlg::showEvent(event);
    // Brings keyboard input to the dialog, so typing reaches the edit focused in the constructor.
    activateWindow();
}

} // namespace OV
