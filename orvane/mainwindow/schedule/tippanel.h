#pragma once

#include <QFrame>

class QLabel;
class QMovie;
class QPushButton;

namespace OV {

class MovieLabel;

// What a course list shows instead of its courses: loading, nothing there, nothing found or
// no network, as a picture and a line; with no class at all, a way into a quick classroom.
class TipPanel : public QFrame
{
    Q_OBJECT

public:
    enum State {
        Loading = 1,
        NoClass = 2,
        NoHistory = 3,
        NoSearchResult = 4,
        NetException = 5,
        Searching = 6,
    };

    explicit TipPanel(QWidget *parent = nullptr);
    ~TipPanel() override;

    void setState(int state);
    int state() const { return m_state; }
    void setTryDisabled(bool disabled);

    MovieLabel *pictureLabel() const { return m_picture; }
    QLabel *textLabel() const { return m_text; }
    QPushButton *tryButton() const { return m_try; }
    QMovie *movie() const { return m_movie; }
    QString picturePath() const { return m_picturePath; }

signals:
    void signal_tryClicked();

private:
    void setTipImage(const QString &path);

    MovieLabel *m_picture = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_try = nullptr;
    int m_state = 0;
    QMovie *m_movie = nullptr;
    QString m_picturePath;

    Q_DISABLE_COPY(TipPanel)
};

} // namespace OV
