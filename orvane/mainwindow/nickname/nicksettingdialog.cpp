/*
 * Lets the user edit a nick name and hands the result out through a signal, without saving
 * anything itself. Each edit runs through NickNameValidator, whose answer sets both the confirm
 * button and the style of the hint. Confirming emits the text and closes the dialog, cancelling
 * only closes it, and closing deletes it.
 */
#include "orvane/mainwindow/nickname/nicksettingdialog.h"

#include "base/locale.h"
#include "base/widgets/customeditbox.h"
#include "orvane/mainwindow/nickname/nicknamevalidator.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace OV {

namespace {

QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// The two object names the hint switches between, so that a style sheet can give each its own
// look.
const QString kHintName = QStringLiteral("NickSettingDialogText");
const QString kBadHintName = QStringLiteral("NickSettingDialogTextV2");

} // namespace

NickSettingDialog::NickSettingDialog(QWidget *parent)
    : MaskLayerDlg(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(430, 210);

    m_nickEdit = new CustomEditBox(contentFrame());
    m_nickEdit->hideButtons();
    m_nickEdit->setFixedSize(360, 30);
    m_nickEdit->setPlaceholderText(text("IDS_PLEASE_ENTER_NICK_NAME"));
    m_nickEdit->move(35, 75);

    m_hint = new QLabel(text("IDS_NICK_NAME_SETTING_TEXT"), this);
    m_hint->setObjectName(kHintName);
    m_hint->setMinimumWidth(176);
    m_hint->move(35, 105);

    auto *cancel = new QPushButton(text("IDS_CANCEL"), this);
    cancel->setObjectName(QStringLiteral("CommonBtn2"));
    cancel->setFixedSize(90, 30);
    cancel->move(195, 145);

    m_confirmBtn = new QPushButton(text("IDS_CONFIRM"), this);
    m_confirmBtn->setObjectName(QStringLiteral("CommonBtn1"));
    m_confirmBtn->setFixedSize(90, 30);
    m_confirmBtn->move(305, 145);

    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("NickSettingDialogTitle"));
    title->setFixedSize(64, 20);
    title->move(35, 25);

    // The check hangs on the edit signal, so the button keeps its initial enabled state until that
    // signal first comes.
    connect(m_nickEdit, &CustomEditBox::signal_textEdited, this,
            &NickSettingDialog::checkNickNameValidator);
    connect(m_confirmBtn, &QPushButton::clicked, this, &NickSettingDialog::onOkBtnClicked);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

void NickSettingDialog::setNick(const QString &nick)
{
    m_nickEdit->setText(nick);
    m_nickEdit->selectAll();
}

void NickSettingDialog::checkNickNameValidator(QString text)
{
    // An empty name is refused here, although the validator itself accepts empty input.
    const bool good = NickNameValidator::check(text, false);
    m_confirmBtn->setEnabled(good);
    m_hint->setObjectName(good ? kHintName : kBadHintName);
    // A style sheet is not applied again when an object name changes; unpolish and polish make the
    // label take the look of its new name.
    m_hint->style()->unpolish(m_hint);
    m_hint->style()->polish(m_hint);
}

void NickSettingDialog::onOkBtnClicked()
{
    // The text is handed out before close(), which sets off the dialog's deletion.
    emit ok(m_nickEdit->text());
    close();
}

} // namespace OV
