#pragma once

#include "orvane/classroomwindow/canvas/toolbar/boxview.h"

#include <QColor>

namespace OV {

// The main toolbar's six pop-up boxes. Each relays its QML root's signals of the same names.
// The pen, text and shape boxes stay open on a choice; the screenshot, gadget and praise
// boxes hide before they report it.

class PenBoxView final : public BoxView
{
    Q_OBJECT

public:
    PenBoxView(QWidget *anchor, QWidget *parent);

signals:
    void widthChosen(int width);
    void colorChosen(QColor color);
};

class TextBoxView final : public BoxView
{
    Q_OBJECT

public:
    TextBoxView(QWidget *anchor, QWidget *parent);

signals:
    void sizeChosen(int size);
    void colorChosen(QColor color);
};

// chosen() comes first for every choice, so that the shape tool is current before the
// new value is stored.
class ShapeBoxView final : public BoxView
{
    Q_OBJECT

public:
    ShapeBoxView(QWidget *anchor, QWidget *parent);

signals:
    void chosen();
    void shapeChosen(int shape);
    void widthChosen(int width);
    void styleChosen(int style);
    void colorChosen(QColor color);
};

class ScreenshotBoxView final : public BoxView
{
    Q_OBJECT

public:
    ScreenshotBoxView(QWidget *anchor, QWidget *parent);

signals:
    void screenshotShowWindowButtonClicked();
    void screenshotHideWindowButtonClicked();
};

class GadgetBoxView final : public BoxView
{
    Q_OBJECT

public:
    GadgetBoxView(QWidget *anchor, QWidget *parent);

signals:
    void diceButtonClicked();
    void raceButtonClicked();
    void clockButtonClicked();
    void answerCardButtonClicked();
    void answerSheetButtonClicked();
    void screenShareButtonClicked();
};

class PraiseBoxView final : public BoxView
{
    Q_OBJECT

public:
    PraiseBoxView(QWidget *anchor, QWidget *parent);

    void setPraiseCardButtonVisible(bool visible);
    void setPraiseListButtonVisible(bool visible);

signals:
    void praiseCardButtonClicked();
    void praiseListButtonClicked();
};

} // namespace OV
