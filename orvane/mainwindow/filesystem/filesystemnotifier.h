#pragma once

#include "base/widgets/masklayerdlg.h"

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>

class QLabel;

namespace OV {

// A file's upload and conversion state, as the push channel reports it (message 119).
struct FileStatusInfo
{
    QString filepath;
    int trans_status = 0; // 0 none, 1 and 4 converting, 2 converted, 3 failed
    int upload_status = 0;
    int trans_result_code = 0;
    QString trans_url;
    QString trans_result_msg;
    QString trans_zip_url;

    // Absent keys and values of the wrong type keep the defaults.
    static FileStatusInfo fromJson(const QJsonObject &object);
};

// Turns the cloud-disk pushes into status records. A notifier with a current folder passes
// on the pushes for that folder and every failure; one without passes everything.
class FileSystemNotifier : public QObject
{
    Q_OBJECT

public:
    explicit FileSystemNotifier(QObject *parent = nullptr);

    void setCurrentDir(const QString &folder) { m_currentDir = folder; }
    QString currentDir() const { return m_currentDir; }

public slots:
    void parseMsgData(int msgid, const QString &msgData);

signals:
    void fileStatusUpdated(OV::FileStatusInfo info);

private:
    QString m_currentDir;
};

// Why a conversion failed, in one line: the page of a presentation for codes above 1000.
QString transFailReasonText(int code, const QString &fileName);
// The likely causes of a failed conversion, one per line.
QString fileSystemToolTip();

// The notice of a failed conversion; deletes itself when closed. Every text is plain.
class FileSystemTransStateMsgBox : public MaskLayerDlg
{
    Q_OBJECT

public:
    FileSystemTransStateMsgBox(const QString &fileName, int transResultCode, const QString &transResultMsg,
                               QWidget *parent = nullptr);
    ~FileSystemTransStateMsgBox() override;

    QLabel *headlineLabel() const { return m_headline; }
    QLabel *reasonLabel() const { return m_reason; }

private:
    QLabel *m_headline = nullptr;
    QLabel *m_reason = nullptr;

    Q_DISABLE_COPY(FileSystemTransStateMsgBox)
};

} // namespace OV

Q_DECLARE_METATYPE(OV::FileStatusInfo)
