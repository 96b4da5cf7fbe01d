/*
 * Passes the server's file status pushes on to its listeners and words the notices for failed
 * conversions. parseMsgData takes a raw message from the shared dispatcher, reads it through
 * FileStatusInfo::fromJson and lets it out as fileStatusUpdated when the folder filter agrees. The
 * causes of a failure come from one table of string ids, used both by fileSystemToolTip and by the
 * message box, so the two name the same causes.
 */
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"

#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "orvane/common/jsoninteger.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketmsgid.h"

#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

namespace OV {
namespace {

QString noticeText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

QString stringOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

int intOf(const QJsonObject &object, const char *key)
{
    return readJsonInteger<int>(object.value(QLatin1String(key))).value_or(0);
}

// Registered once while the program starts, under the full name the signal uses, so that the
// record can travel through queued connections.
const int kRegistered = qRegisterMetaType<OV::FileStatusInfo>("OV::FileStatusInfo");

} // namespace

FileStatusInfo FileStatusInfo::fromJson(const QJsonObject &object)
{
    FileStatusInfo info;
    info.filepath = stringOf(object, "filepath");
    info.trans_status = intOf(object, "trans_status");
    info.upload_status = intOf(object, "upload_status");
    info.trans_result_code = intOf(object, "trans_result_code");
    info.trans_url = stringOf(object, "trans_url");
    info.trans_result_msg = stringOf(object, "trans_result_msg");
    info.trans_zip_url = stringOf(object, "trans_zip_url");
    return info;
}

FileSystemNotifier::FileSystemNotifier(QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(kRegistered);
    // The dispatcher is shared, so each notifier hears the same pushes and does its own filtering
    // in parseMsgData.
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::fileSysNotify, this,
            &FileSystemNotifier::parseMsgData);
}

void FileSystemNotifier::parseMsgData(int msgid, const QString &msgData)
{
    if (msgid != WS_MsgID_FileStatus_Noti)
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(msgData.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning() << "fs notify dropped, not a JSON object, length:" << msgData.size();
        return;
    }
    const QJsonObject object = document.object();
    const FileStatusInfo info = FileStatusInfo::fromJson(object);
    // Without a current folder there is nothing to compare with, so the push goes through whatever
    // its path.
    if (m_currentDir.isEmpty()) {
        emit fileStatusUpdated(info);
        return;
    }
    // Both sides must end in a slash: "/a/b.pdf" yields "/a/", so a current folder set as "/a"
    // would never match. Files in subfolders do not match either.
    if (cloudFolderOf(info.filepath) == m_currentDir) {
        emit fileStatusUpdated(info);
        return;
    }
    // Failures reach every listener, wherever the file is.
    if (info.trans_status == 3) {
        emit fileStatusUpdated(info);
        return;
    }
    qInfo() << "fs notify is not cur path : " << m_currentDir;
}

QString transFailReasonText(int code, const QString &fileName)
{
    // Codes from 1001 carry a page number: 1003 puts 3 into the text. For lower codes the file's
    // suffix picks the wording.
    if (code >= 1001)
        return noticeText("IDS_FS_TOOL_TIP_LINE1").arg(code - 1000);
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (coursewareTypeFromSuffix(suffix) == CoursewarePPT)
        return noticeText("IDS_FS_TOOL_TIP_LINE1_V2");
    return noticeText("IDS_FS_TOOL_TIP_LINE1_V3");
}

namespace {

// The causes of a failed conversion, lines 2 to 8 of the tip.
const char *const kCauseLines[] = {
    "IDS_FS_TOOL_TIP_LINE2", "IDS_FS_TOOL_TIP_LINE3", "IDS_FS_TOOL_TIP_LINE4",
    "IDS_FS_TOOL_TIP_LINE5", "IDS_FS_TOOL_TIP_LINE6", "IDS_FS_TOOL_TIP_LINE7",
    "IDS_FS_TOOL_TIP_LINE8",
};

const char *causeLine(int line)
{
    return kCauseLines[line - 2];
}

} // namespace

QString fileSystemToolTip()
{
    QString tip;
    for (int line = 2; line <= 8; ++line) {
        tip += noticeText(causeLine(line));
        tip += line == 7 ? QStringLiteral("\n") : QStringLiteral("\n\n");
    }
    return tip;
}

FileSystemTransStateMsgBox::FileSystemTransStateMsgBox(const QString &fileName, int transResultCode,
                                                       const QString &transResultMsg, QWidget *parent)
    : MaskLayerDlg(parent)
{
    // The dialog frees itself on closing, so it has to be created with new and not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FileSystemTransStateMsgBox"));
    initWindowButtons(CloseButton);
    m_contentFrame->setObjectName(QStringLiteral("FileSystemTransStateMsgBox"));

    auto *titleBar = new CommonTitleBar(m_contentFrame);
    titleBar->setTitle(noticeText("IDS_TIP"));

    auto *icon = new QLabel(m_contentFrame);
    icon->setObjectName(QStringLiteral("FileSystemTransStateMsgBox_icon"));
    icon->setFixedSize(40, 40);

    // Names and the service's message are shown as they are, never as markup.
    auto plainLabel = [this](const char *objectName) {
        auto *label = new QLabel(m_contentFrame);
        label->setObjectName(QString::fromLatin1(objectName));
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    m_headline = plainLabel("FileSystemTransStateMsgBox_16px");
    // The style sheet's font applies only after polishing; without this the name could be measured
    // with the default font.
    m_headline->ensurePolished();
    // Cutting in the middle keeps both the start of a long name and its suffix in view.
    const QString elided = m_headline->fontMetrics().elidedText(fileName, Qt::ElideMiddle, 240);
    m_headline->setText(noticeText("IDS_FILE_TRANS_FAILED").arg(QLatin1Char('"') + elided + QStringLiteral("\" ")));
    m_reason = plainLabel("FileSystemTransStateMsgBox_14px");
    // The service's own message wins; the wording from the code is the fallback for an empty one.
    m_reason->setText(transResultMsg.isEmpty() ? transFailReasonText(transResultCode, fileName) : transResultMsg);

    auto *causes = new QVBoxLayout;
    causes->setContentsMargins(0, 0, 0, 0);
    causes->setSpacing(0);
    for (int line = 2; line <= 8; ++line) {
        QLabel *cause = plainLabel("FileSystemTransStateMsgBox_12px");
        cause->setText(noticeText(causeLine(line)));
        causes->addWidget(cause);
        if (line >= 2 && line <= 5)
            causes->addSpacing(10);
        else if (line == 7)
            causes->addSpacing(10);
    }
    auto *causeRow = new QHBoxLayout;
    causeRow->setContentsMargins(0, 0, 0, 0);
    causeRow->setSpacing(0);
    causeRow->addSpacing(30);
    causeRow->addLayout(causes);
    // The stretch takes the spare width, so the causes stay on the left behind their 30 pixel
    // indent.
    causeRow->addStretch();

    auto *layout = new QVBoxLayout(m_contentFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addSpacing(27);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(m_headline, 0, Qt::AlignHCenter);
    layout->addSpacing(15);
    layout->addWidget(m_reason, 0, Qt::AlignHCenter);
    layout->addSpacing(40);
    layout->addLayout(causeRow);
    // Spare height collects at the bottom, leaving the gaps above at their set sizes inside the
    // fixed window.
    layout->addStretch();

    setFixedSize(420, 420);
}

FileSystemTransStateMsgBox::~FileSystemTransStateMsgBox() = default;

} // namespace OV
