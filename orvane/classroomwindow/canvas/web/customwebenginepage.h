#pragma once

#include <QWebEnginePage>

namespace OV {

// The page of every courseware and extension web page: on the shared courseware profile,
// a fixed viewport after each load, the page's console warnings and errors in our log.
class CustomWebEnginePage : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY(CustomWebEnginePage)

public:
    explicit CustomWebEnginePage(QObject *parent = nullptr);
    ~CustomWebEnginePage() override;

    static QString viewportScript();

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
};

} // namespace OV
