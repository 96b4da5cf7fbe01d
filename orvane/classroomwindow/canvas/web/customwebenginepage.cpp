/*
 * Sets up a web page on the shared courseware profile and keeps hooks on its load, console and
 * end. Each successful load runs the viewport script, since a new document has lost the tag added
 * to the previous one.
 */
#include "orvane/classroomwindow/canvas/web/customwebenginepage.h"

#include "orvane/classroomwindow/canvas/web/coursewarewebprofile.h"

#include <QDebug>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace OV {

CustomWebEnginePage::CustomWebEnginePage(QObject *parent) : QWebEnginePage(CoursewareWeb::profile(), parent)
{
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            runJavaScript(viewportScript());
    });
}

CustomWebEnginePage::~CustomWebEnginePage()
{
    // The cache belongs to the shared profile, so the end of one page also drops what other open
    // pages have cached.
    if (profile())
        profile()->clearHttpCache();
}

QString CustomWebEnginePage::viewportScript()
{
    // Does nothing in a document without a head element.
    return QStringLiteral(
        "(function () { var head = document.getElementsByTagName('head')[0]; if (!head) return;"
        " var meta = document.createElement('meta'); meta.name = 'viewport';"
        " meta.content = 'width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no';"
        " head.appendChild(meta); })();");
}

void CustomWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                                   int lineNumber, const QString &sourceID)
{
    QString prefix;
    if (level == WarningMessageLevel)
        prefix = QStringLiteral("[JS CONSOLE MESSAGE][WARNING][LINE %1] [SOURCE %2]: ");
    else if (level == ErrorMessageLevel)
        prefix = QStringLiteral("[JS CONSOLE MESSAGE][ERROR][LINE %1] [SOURCE %2]: ");
    else
        return;
    // The message is appended after the arg() calls, so a "%1" in the page's own text is left as
    // it is.
    qInfo().noquote() << prefix.arg(lineNumber).arg(sourceID) + message;
}

} // namespace OV
