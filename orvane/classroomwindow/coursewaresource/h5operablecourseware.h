#pragma once

#include "orvane/classroomwindow/canvas/h5cw/h5cwview.h"

#include <QJsonValue>

class QWebChannel;

namespace OV {

class WebEngineJsContext;

// The courseware window of type 7: an HTML5 page (an extension resource or an uploaded page)
// without page bar or page turning by clicks. Everyone but the teacher loads it with their
// identity items; it is muted while another courseware is in front; the page shows and hides
// the window's board ("jump", "endjump") and closes the courseware ("close", operable windows
// only) with "ozt_cw_cmd://" commands through "context".
class H5OperableCourseware final : public H5CWView
{
    Q_OBJECT
    Q_DISABLE_COPY(H5OperableCourseware)

public:
    static constexpr const char *kCommandPrefix = "ozt_cw_cmd://";

    H5OperableCourseware(ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    H5OperableCourseware(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                         QWidget *parent = nullptr);
    ~H5OperableCourseware() override;

    void OnBringToForeground() override;
    void OnBringToBackground() override;
    bool LocksBoardTools() const override;
    void LoadUrl() override;

    bool isBoardShown() const { return m_boardShown; }
    bool isMuted() const;
    WebEngineJsContext *jsContext() const { return m_jsContext; }
    // The address the page was last asked to load (with its token, never logged).
    QUrl loadedUrl() const { return m_loadedUrl; }

private slots:
    void onCommandReceivedString(QString msg);
    void onCommandReceived(QJsonValue json);
    void setBoardViewHidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init();
    void jump(const QJsonObject &command);

    bool m_boardShown = false;
    WebEngineJsContext *m_jsContext = nullptr;
    QWebChannel *m_channel = nullptr;
    QUrl m_loadedUrl;
};

void registerH5Courseware();

} // namespace OV
