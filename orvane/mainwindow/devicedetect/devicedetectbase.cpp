/*
 * Runs the test of one kind of device on a card: it lists the devices, starts and stops the test,
 * shows the outcome and records it as one bit of a flag shared through GlobalConfig. The binding
 * supplies that bit and the member functions for counting, naming, selecting and saving, so the
 * same code serves different kinds. refreshDevices fills the list and onDevicesRefreshed chooses
 * the next state, while m_running decides whether a click starts or stops.
 * DeviceDetectSelectableWidget puts a question between start and outcome, so there the user's
 * answer sets or clears the bit.
 */
#include "orvane/mainwindow/devicedetect/devicedetectbase.h"

#include "base/locale.h"
#include "orvane/classroomwindow/camera/deviceselectionwidget.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/mainwindow/screenfit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVariant>

#include <cstring>

namespace OV {

namespace {

QString localeText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// A style sheet rule that selects on a dynamic property is not applied again when the property
// changes; unpolishing and polishing forces it.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

// --- DetectStateWidget ----------------------------------------------------------------------

DeviceDetectBase::DetectStateWidget::DetectStateWidget(QWidget *parent) : QFrame(parent)
{
    // The object names and the "state" property set in showState are what style sheet rules can
    // match on.
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("DetectStateIcon"));
    m_icon->setFixedSize(13, 13);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("DetectStateMsg"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_icon);
    layout->addSpacing(7);
    layout->addWidget(m_message);
}

// The question argument is used for State::Question alone; the other states take their text from
// the locale.
void DeviceDetectBase::DetectStateWidget::showState(State state, const QString &question)
{
    m_state = state;
    const char *iconState = nullptr;
    // NoDevice, Pending and Failure keep this default. Pending, for example, shows its text in the
    // "failed" style but without an icon, since iconState stays null.
    const char *messageState = "failed";
    QString message;
    switch (state) {
    case State::NoDevice:
        message = text("IDS_NO_DEVICE");
        break;
    case State::Searching:
        messageState = "suc";
        message = text("IDS_DEV_DETECT_SEARCHING");
        break;
    case State::Pending:
        message = text("IDS_DEVICE_UNDETECTED");
        break;
    case State::Failure:
        iconState = "failed";
        message = text("IDS_DETECT_FAILED");
        break;
    case State::Pass:
        iconState = "suc";
        messageState = "suc";
        message = text("IDS_DETECT_SUC");
        break;
    case State::Question:
        messageState = "custom";
        message = question;
        break;
    }
    // Just Failure and Pass have an icon. In the other states it is hidden and keeps its old
    // property value.
    m_icon->setVisible(iconState != nullptr);
    if (iconState)
        m_icon->setProperty("state", QString::fromLatin1(iconState));
    m_message->setProperty("state", QString::fromLatin1(messageState));
    m_message->setText(message);
    // Must follow the setProperty calls, or the labels would keep the look of the previous state.
    repolish(m_icon);
    repolish(m_message);
    m_message->show();
    show();
}

// --- DeviceDetectBase ------------------------------------------------------------------------

DeviceDetectBase::DeviceDetectBase(const DeviceBinding &binding, QWidget *parent)
    : QFrame(parent), m_binding(binding)
{
    m_startButton = new QPushButton(text("IDS_START_DETECT"), this);
    m_startButton->setObjectName(QStringLiteral("CommonBtn2"));
    m_startButton->setCheckable(true);
    m_startButton->setCursor(Qt::PointingHandCursor);
    m_deviceList = new QComboBox(this);
    m_deviceList->setObjectName(QStringLiteral("DeviceDectectViewDevCombo"));
    m_deviceList->setFixedSize(170, 25);
    m_stateWidget = new DetectStateWidget(this);
    m_stateWidget->hide();
    // A repeating timer; onSearchTimeout stops it, so it fires once for each start.
    m_searchTimer = new QTimer(this);
    connect(m_searchTimer, &QTimer::timeout, this, &DeviceDetectBase::onSearchTimeout);
    // Created without a parent, so the row has to be added to the card's own layout before it
    // takes part in it.
    m_buttonRow = new QHBoxLayout();
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_startButton);
    m_buttonRow->addStretch();
    setFixedHeight(fitDesignHeight(kCardDesignHeight));
    // A device that goes away while it is under test ends the test.
    connect(ZoneFrameWrapper::instance(), &ZoneFrameWrapper::signal_on_dev_removed, this,
            &DeviceDetectBase::onDeviceRemoved);
}

DeviceDetectBase::~DeviceDetectBase()
{
    m_searchTimer->stop();
}

int DeviceDetectBase::detectedFlag()
{
    return GlobalConfig::instance().GetDeviceDetectedFlag();
}

void DeviceDetectBase::refreshDevices(int searchIntervalMs)
{
    // The interval is how long an empty list waits before the no-device state appears: 1000 ms
    // after a click, 0 when a tested device was removed.
    m_searchTimer->setInterval(searchIntervalMs);
    // Clearing the list and adding the first item both change the current text. Without this guard
    // onDeviceChange would select and save that first device over the user's saved choice.
    m_filling = true;
    m_deviceList->clear();
    const int count = deviceCount();
    for (int i = 0; i < count; ++i) {
        char name[128];
        std::memset(name, 0, sizeof name);
        // A device whose name cannot be read is skipped, so list rows need not match device
        // indexes; selection therefore goes by name.
        if (deviceName(i, name) != 0)
            continue;
        // Guarantees an end for a name that fills the whole buffer, leaving at most 127 bytes of
        // text.
        name[sizeof name - 1] = '\0';
        const QString device = QString::fromUtf8(name);
        if (acceptDevice(device))
            m_deviceList->addItem(device);
    }
    setCurrentDevice();
    // Released after setCurrentDevice, because choosing the current row changes the text as well.
    m_filling = false;
    onDevicesRefreshed();
}

void DeviceDetectBase::onDevicesRefreshed()
{
    // With no device the bit is cleared at once, but the no-device text waits for the timer, so a
    // "searching" text stays readable until then.
    if (m_deviceList->count() == 0) {
        m_searchTimer->start();
        onTestFailed();
        return;
    }
    m_stateWidget->hide();
    // Pending is shown when the bit is not set; a device that has already passed shows no state at
    // all.
    if (isUndetected())
        m_stateWidget->showState(DetectStateWidget::State::Pending);
    showIdleUi();
}

void DeviceDetectBase::setCurrentDevice()
{
    const QString saved = savedDevice();
    // MatchFixedString alone ignores case; with the second flag the saved name must match exactly.
    // If the saved device is gone, the list falls back to the name reported for index -1.
    if (!saved.isEmpty() && m_deviceList->findText(saved, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0) {
        m_deviceList->setCurrentText(saved);
        const QByteArray utf8 = saved.toUtf8();
        // Called directly because onDeviceChange is muted during the fill. The length counts UTF-8
        // bytes, not characters: a name of one é has length 2.
        selectDevice(utf8.constData(), utf8.size());
        return;
    }
    showDeviceInUse();
}

void DeviceDetectBase::showDeviceInUse()
{
    char name[128];
    std::memset(name, 0, sizeof name);
    // Index -1 is not a list row. The name it yields becomes the current row if the list holds it,
    // and nothing is selected or saved.
    if (deviceName(-1, name) == 0) {
        name[sizeof name - 1] = '\0';
        m_deviceList->setCurrentText(QString::fromUtf8(name));
    }
}

void DeviceDetectBase::startTest()
{
    hideState();
    // When a test is already running, no second one starts; the call then just hides the state and
    // redraws the buttons.
    if (!m_running) {
        if (startDeviceTest()) {
            // Set before showSucceeded and updateButtons, as the latter picks the running or idle
            // look from it.
            m_running = true;
            showSucceeded();
        } else {
            showFailed();
        }
    }
    updateButtons();
}

void DeviceDetectBase::stopTest()
{
    // Calling this without a running test is allowed: the device is left alone and the buttons are
    // still reset.
    if (m_running) {
        stopDeviceTest();
        m_running = false;
    }
    updateButtonsAfterStop();
}

bool DeviceDetectBase::isUndetected() const
{
    const int flag = detectedFlag();
    // The bit is used as a mask. With bit 2, flag 5 gives 5 & 2 = 0, so undetected, and flag 7
    // gives 2, so detected.
    return !(flag != 0 && (flag & m_binding.bit));
}

void DeviceDetectBase::hideState()
{
    if (m_stateWidget->isVisible())
        m_stateWidget->hide();
}

void DeviceDetectBase::updateButtons()
{
    if (m_running)
        showRunningUi();
    else
        showIdleUi();
}

void DeviceDetectBase::updateButtonsAfterStop()
{
    updateButtons();
}

void DeviceDetectBase::showFailed()
{
    m_stateWidget->showState(DetectStateWidget::State::Failure);
    onTestFailed();
}

void DeviceDetectBase::showRunningUi()
{
    // The tip label is optional; cards without one leave the pointer null.
    if (m_tipLabel)
        m_tipLabel->setStyleSheet(QStringLiteral(
            "QLabel{font-size:12px;font-weight:400;color:rgba(26,165,255,1);line-height:15px;}"));
    m_startButton->setChecked(true);
    m_startButton->setText(text("IDS_STOP_DETECT"));
    // The list is locked so that the device cannot be changed in the middle of its test;
    // showIdleUi unlocks it.
    m_deviceList->setEnabled(false);
}

void DeviceDetectBase::showSucceeded()
{
    m_stateWidget->showState(DetectStateWidget::State::Pass);
    onTestSucceeded();
}

void DeviceDetectBase::showIdleUi()
{
    m_startButton->setChecked(false);
    // Also undoes the disabling done by onClickDetect when a search finds a device.
    m_startButton->setEnabled(true);
    m_startButton->setText(text("IDS_START_DETECT"));
    m_deviceList->setEnabled(true);
}

void DeviceDetectBase::connectControls()
{
    // Kept out of the constructor, so a card does not react until this has been called. It must
    // run once: a second connection would start and stop a test with the same click.
    connect(m_startButton, &QPushButton::clicked, this, &DeviceDetectBase::onClickDetect);
    connect(m_deviceList, &QComboBox::currentTextChanged, this, &DeviceDetectBase::onDeviceChange);
    // The list is 170 px wide; a longer device name is read in full on hovering.
    connect(m_deviceList, &QComboBox::currentTextChanged, m_deviceList, &QWidget::setToolTip);
}

bool DeviceDetectBase::acceptDevice(const QString &) const
{
    return true;
}

void DeviceDetectBase::onClickDetect()
{
    // With devices listed, a click toggles the test; with an empty list it starts a search.
    if (m_deviceList->count() > 0) {
        if (m_running)
            stopTest();
        else
            startTest();
        return;
    }
    // Must come before refreshDevices, which hides the state again if it finds a device. If it
    // finds none, this text stays for 1000 ms until the timer brings up the no-device state.
    m_stateWidget->showState(DetectStateWidget::State::Searching);
    m_startButton->setEnabled(false);
    refreshDevices(1000);
}

void DeviceDetectBase::onSearchTimeout()
{
    // Without this the timer would fire again after another interval, since it is not a
    // single-shot one.
    m_searchTimer->stop();
    setNoneDeviceState();
}

void DeviceDetectBase::setNoneDeviceState()
{
    // The list is empty here, so the next click takes the search branch of onClickDetect and the
    // button is labelled to match.
    m_startButton->setText(text("IDS_DEV_DETECT_SEARCH"));
    m_startButton->setEnabled(true);
    m_startButton->setCheckable(false);
    m_stateWidget->showState(DetectStateWidget::State::NoDevice);
}

void DeviceDetectBase::setStateIfUnDetected()
{
    if (isUndetected())
        m_stateWidget->showState(DetectStateWidget::State::Pending);
}

void DeviceDetectBase::onDeviceChange(const QString &devName)
{
    // Changes made by refreshDevices are not the user's choice, so they are neither selected nor
    // saved here.
    if (m_filling)
        return;
    const QByteArray utf8 = devName.toUtf8();
    selectDevice(utf8.constData(), utf8.size());
    saveDevice(devName);
}

void DeviceDetectBase::onDeviceRemoved(const QString &name)
{
    // Removing a device that is not under test leaves the card as it is, list included.
    if (!m_running || name != m_deviceList->currentText())
        return;
    stopTest();
    // The list loses the device; with none left the card turns to the no-device state.
    refreshDevices(0);
    // Must follow the refresh, which would hide the failure state again. With an empty list
    // nothing is shown here, because onDevicesRefreshed has already cleared the bit and started
    // the timer.
    if (m_deviceList->count() > 0)
        showFailed();
}

RoomWire::IZoneFrame *DeviceDetectBase::frame()
{
    return deviceFrame();
}

void DeviceDetectBase::onTestSucceeded()
{
    GlobalConfig &config = GlobalConfig::instance();
    // Adds this device's bit and keeps the others: flag 1 with bit 2 becomes 3. The signal goes
    // out even if the bit was set before.
    config.SetDeviceDetectedFlag(config.GetDeviceDetectedFlag() | m_binding.bit);
    emit detectedFlagChanged();
}

void DeviceDetectBase::onTestFailed()
{
    GlobalConfig &config = GlobalConfig::instance();
    const int flag = config.GetDeviceDetectedFlag();
    // A bit that is already clear is neither written nor signalled, so repeated searches without a
    // device stay silent.
    if (!(flag & m_binding.bit))
        return;
    // Removes this bit alone: flag 3 with bit 2 becomes 1.
    config.SetDeviceDetectedFlag(flag & ~m_binding.bit);
    emit detectedFlagChanged();
}

int DeviceDetectBase::deviceCount()
{
    RoomWire::IZoneFrame *room = frame();
    // Without a frame the count is 0, so the card ends in the no-device state and needs no
    // separate error path.
    return room ? (room->*m_binding.count)() : 0;
}

int DeviceDetectBase::deviceName(int index, char name[128])
{
    RoomWire::IZoneFrame *room = frame();
    // A nonzero result means there is no name, so -1 for a missing frame makes callers ignore the
    // buffer.
    return room ? (room->*m_binding.name)(index, name) : -1;
}

void DeviceDetectBase::selectDevice(const char *name, int length)
{
    // Without a frame the selection is dropped silently.
    if (RoomWire::IZoneFrame *room = frame())
        (room->*m_binding.select)(name, length);
}

QString DeviceDetectBase::savedDevice() const
{
    // The getter and setter are member pointers from the binding, so each kind of device can keep
    // its choice under its own setting.
    return (GlobalConfig::instance().*m_binding.saved)();
}

void DeviceDetectBase::saveDevice(const QString &name)
{
    (GlobalConfig::instance().*m_binding.save)(name);
}

QHBoxLayout *DeviceDetectBase::centredRow(QWidget *widget)
{
    // The row has no parent; the caller must add it to a layout, which then owns it.
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}

QString DeviceDetectBase::text(const char *key)
{
    return localeText(key);
}

QLabel *DeviceDetectBase::pictureLabel(const char *objectName, const QSize &size)
{
    auto *label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setFixedSize(size);
    return label;
}

QLabel *DeviceDetectBase::titleLabel(const char *textKey)
{
    auto *label = new QLabel(text(textKey), this);
    label->setObjectName(QStringLiteral("DeviceDetectViewIconLabel"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QHBoxLayout *DeviceDetectBase::deviceRow(int lead)
{
    auto *label = new QLabel(text("IDS_DEVICE"), this);
    label->setObjectName(QStringLiteral("DeviceDetectViewDevLabel"));
    label->setFixedWidth(28);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A negative lead centres the row between two stretches; zero or more indents it by that many
    // pixels and leaves the slack on the right. Label, gap and list take 28 + 15 + 170 = 213 px.
    if (lead < 0)
        row->addStretch();
    else
        row->addSpacing(lead);
    row->addWidget(label);
    row->addSpacing(15);
    // Places the card's one device list, so a card can hold just one such row.
    row->addWidget(m_deviceList);
    row->addStretch();
    return row;
}

// --- DeviceDetectSelectableWidget --------------------------------------------------------------

DeviceDetectSelectableWidget::DeviceDetectSelectableWidget(const DeviceBinding &binding,
                                                           const AnswerKeys &answers, QWidget *parent)
    : DeviceDetectBase(binding, parent), m_answers(answers)
{
}

QString DeviceDetectSelectableWidget::okText() const
{
    return text(m_answers.ok);
}

QString DeviceDetectSelectableWidget::failText() const
{
    return text(m_answers.fail);
}

QString DeviceDetectSelectableWidget::questionText() const
{
    return text(m_answers.question);
}

DeviceDetectSelectableWidget::~DeviceDetectSelectableWidget() = default;

QPushButton *DeviceDetectSelectableWidget::answerButton(const char *objectName, const char *icon,
                                                        const QString &label)
{
    auto *button = new QPushButton(label, this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(13, 13));
    button->setCursor(Qt::PointingHandCursor);
    // Hidden until showSucceeded puts the button into the row, so it does not appear unplaced on
    // the card.
    button->hide();
    return button;
}

QWidget *DeviceDetectSelectableWidget::okButton()
{
    // Made on first use and then kept, so the click is connected once however often the test runs.
    if (!m_okButton) {
        m_okButton = answerButton("DeviceDetectSpeakerWidget_okBtn",
                                  ":/Image/Content/Dev/icon_detect_suc", okText());
        connect(m_okButton, &QPushButton::clicked, this,
                &DeviceDetectSelectableWidget::slotOkBtnClicked);
    }
    return m_okButton;
}

QWidget *DeviceDetectSelectableWidget::failButton()
{
    if (!m_failButton) {
        m_failButton = answerButton("DeviceDetectSpeakerWidget_failBtn",
                                    ":/Image/Content/Dev/icon_detect_failed", failText());
        connect(m_failButton, &QPushButton::clicked, this,
                &DeviceDetectSelectableWidget::slotFailedClicked);
    }
    return m_failButton;
}

void DeviceDetectSelectableWidget::showQuestion()
{
    m_stateWidget->showState(DetectStateWidget::State::Question, questionText());
}

// takeAt returns null once the row is empty, which ends the loop, and hands over ownership of what
// it removes.
void DeviceDetectSelectableWidget::clearButtonRow()
{
    // The buttons stay children of the card; only the layout's items go.
    while (QLayoutItem *item = m_buttonRow->takeAt(0))
        delete item;
}

void DeviceDetectSelectableWidget::showSucceeded()
{
    // Starting the device proves little here, so the test keeps running while the user judges it.
    // The bit is left unchanged until one of the answer buttons is clicked.
    showQuestion();
    m_startButton->hide();
    QWidget *yes = okButton();
    QWidget *no = failButton();
    // The row still holds the start button and its stretches; adding the answers without clearing
    // would leave those items in the layout.
    clearButtonRow();
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(yes);
    m_buttonRow->addSpacing(50);
    m_buttonRow->addWidget(no);
    m_buttonRow->addStretch(1);
    yes->show();
    no->show();
}

void DeviceDetectSelectableWidget::updateButtonsAfterStop()
{
    // The base call resets the start button's text and checked state before the button is put back
    // into the row.
    DeviceDetectBase::updateButtonsAfterStop();
    clearButtonRow();
    // The answer buttons do not exist if no question was shown yet, for instance when the device
    // failed to start.
    if (m_okButton)
        m_okButton->hide();
    if (m_failButton)
        m_failButton->hide();
    m_startButton->show();
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(m_startButton);
    m_buttonRow->addStretch(1);
}

void DeviceDetectSelectableWidget::slotOkBtnClicked()
{
    stopTest();
    // Qualified on purpose: the class's own showSucceeded would ask the question again, while the
    // base one shows the pass and sets the bit. It follows stopTest, so the start button is
    // already back.
    DeviceDetectBase::showSucceeded();
}

void DeviceDetectSelectableWidget::slotFailedClicked()
{
    // The device is released before the failure is shown and the bit cleared, so the user can
    // choose another device and try again.
    stopTest();
    DeviceDetectBase::showFailed();
}

} // namespace OV
