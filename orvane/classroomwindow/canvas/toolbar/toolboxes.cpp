/*
 * Loads six pop-up boxes from their QML documents and passes what the user picks in them on to
 * C++. Each constructor gives BoxView its QML path, anchor and parent, then ties signals of the
 * QML root to the widget's own by signature string. Those strings are matched at run time, so a
 * signal renamed on one side still compiles but no longer connects.
 */
#include "orvane/classroomwindow/canvas/toolbar/toolboxes.h"

namespace OV {

PenBoxView::PenBoxView(QWidget *anchor, QWidget *parent)
    : BoxView(QStringLiteral("Box/PenBoxView.qml"), anchor, parent)
{
    connectRoot(SIGNAL(widthChosen(int)), this, SIGNAL(widthChosen(int)));
    connectRoot(SIGNAL(colorChosen(QColor)), this, SIGNAL(colorChosen(QColor)));
}

TextBoxView::TextBoxView(QWidget *anchor, QWidget *parent)
    : BoxView(QStringLiteral("Box/TextBoxView.qml"), anchor, parent)
{
    connectRoot(SIGNAL(sizeChosen(int)), this, SIGNAL(sizeChosen(int)));
    connectRoot(SIGNAL(colorChosen(QColor)), this, SIGNAL(colorChosen(QColor)));
}

ShapeBoxView::ShapeBoxView(QWidget *anchor, QWidget *parent)
    : BoxView(QStringLiteral("Box/ShapeBoxView.qml"), anchor, parent)
{
    // Qt calls the receivers of one signal in the order they were connected, so each chosen() line
    // has to stay above the line that relays the value. A pick of shape 2 thus gives chosen(),
    // then shapeChosen(2). chosen() takes no argument, so the value is dropped there.
    connectRoot(SIGNAL(shapeChosen(int)), this, SIGNAL(chosen()));
    connectRoot(SIGNAL(shapeChosen(int)), this, SIGNAL(shapeChosen(int)));
    connectRoot(SIGNAL(widthChosen(int)), this, SIGNAL(chosen()));
    connectRoot(SIGNAL(widthChosen(int)), this, SIGNAL(widthChosen(int)));
    connectRoot(SIGNAL(styleChosen(int)), this, SIGNAL(chosen()));
    connectRoot(SIGNAL(styleChosen(int)), this, SIGNAL(styleChosen(int)));
    connectRoot(SIGNAL(colorChosen(QColor)), this, SIGNAL(chosen()));
    connectRoot(SIGNAL(colorChosen(QColor)), this, SIGNAL(colorChosen(QColor)));
}

ScreenshotBoxView::ScreenshotBoxView(QWidget *anchor, QWidget *parent)
    : BoxView(QStringLiteral("Box/ScreenshotBoxView.qml"), anchor, parent)
{
    for (const char *signal : {SIGNAL(screenshotShowWindowButtonClicked()), SIGNAL(screenshotHideWindowButtonClicked())}) {
        // Has to stay above the relay, or listeners would run while the box is still up.
        connectRoot(signal, this, SLOT(hide()));
        connectRoot(signal, this, signal);
    }
}

GadgetBoxView::GadgetBoxView(QWidget *anchor, QWidget *parent)
    : BoxView(QStringLiteral("Box/GadgetBoxView.qml"), anchor, parent)
{
    for (const char *signal : {SIGNAL(diceButtonClicked()), SIGNAL(raceButtonClicked()), SIGNAL(clockButtonClicked()),
                               SIGNAL(answerCardButtonClicked()), SIGNAL(answerSheetButtonClicked()),
                               SIGNAL(screenShareButtonClicked())}) {
        connectRoot(signal, this, SLOT(hide()));
        connectRoot(signal, this, signal);
    }
}

PraiseBoxView::PraiseBoxView(QWidget *anchor, QWidget *parent)
    : BoxView(QStringLiteral("Box/PraiseBoxView.qml"), anchor, parent)
{
    for (const char *signal : {SIGNAL(praiseCardButtonClicked()), SIGNAL(praiseListButtonClicked())}) {
        connectRoot(signal, this, SLOT(hide()));
        connectRoot(signal, this, signal);
    }
}

void PraiseBoxView::setPraiseCardButtonVisible(bool visible)
{
    // The name has to match a property of the QML root exactly.
    writeRootProperty("praiseCardButtonVisible", visible);
}

void PraiseBoxView::setPraiseListButtonVisible(bool visible)
{
    writeRootProperty("praiseListButtonVisible", visible);
}

} // namespace OV
