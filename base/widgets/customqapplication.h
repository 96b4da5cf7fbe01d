#pragma once

#include <QApplication>
#include <QProxyStyle>

class QContextMenuEvent;
class QLineEdit;

namespace OV {

// The main program's application object. It registers the QML types whose enumerations the
// QML files read, installs the proxy style, turns off tooltip effects, gives every line edit
// a trimmed context menu with texts from the string table and drops gesture events.
class CustomQApplication : public QApplication
{
    Q_OBJECT

public:
    // Registers QML types of later subsystems; the entry point sets it before constructing
    // the application so the kit never links them.
    using QmlRegistration = void (*)();
    static void setQmlRegistration(QmlRegistration registration);

    CustomQApplication(int &argc, char **argv);
    ~CustomQApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void showLineEditMenu(QLineEdit *edit, QContextMenuEvent *event);

    Q_DISABLE_COPY(CustomQApplication)
};

// Removes focus rectangles and shortens the tooltip delays.
class CustomProxyStyle : public QProxyStyle
{
public:
    CustomProxyStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

    static constexpr int kToolTipDelayMs = 50;
};

} // namespace OV
