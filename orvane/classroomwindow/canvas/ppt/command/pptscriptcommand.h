#pragma once

#include <QObject>

class QWebEngineView;

namespace OV {

class PPTWebEngineView;

// One move of the presentation page, sent as a script, that knows from the page's progress
// reports when the move is done. Its parent is the window, which hears finished().
class PPTScriptCommand : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(PPTScriptCommand)

public:
    explicit PPTScriptCommand(PPTWebEngineView *window);

    virtual void run(QWebEngineView *view) = 0;
    // Every progress report of the page while this command is current.
    virtual void onProgress(int slide, int step, bool reportProgress);

    void setSyncOnFinish(bool sync) { m_syncOnFinish = sync; }
    bool syncOnFinish() const { return m_syncOnFinish; }

signals:
    void finished();

protected:
    static void runScript(QWebEngineView *view, const QString &script);

private:
    bool m_syncOnFinish = true;
};

class PPTNextCommand final : public PPTScriptCommand
{
    Q_OBJECT
public:
    using PPTScriptCommand::PPTScriptCommand;
    void run(QWebEngineView *view) override;
};

class PPTPrevCommand final : public PPTScriptCommand
{
    Q_OBJECT
public:
    using PPTScriptCommand::PPTScriptCommand;
    void run(QWebEngineView *view) override;
};

class PPTJumpToCommand final : public PPTScriptCommand
{
    Q_OBJECT
public:
    PPTJumpToCommand(PPTWebEngineView *window, int slide, int step);
    void run(QWebEngineView *view) override;
    void onProgress(int slide, int step, bool reportProgress) override;
    int slide() const { return m_slide; }
    int step() const { return m_step; }

private:
    int m_slide;
    int m_step;
};

// Picks the command that takes the window's page to a wanted position.
class PPTScriptCommandFactory final
{
public:
    enum Kind { Goto = 0, Back = 2 };

    explicit PPTScriptCommandFactory(PPTWebEngineView *window = nullptr) : m_window(window) {}
    void bind(PPTWebEngineView *window) { m_window = window; }
    void setVersion(int version) { m_version = version; }
    int version() const { return m_version; }

    // Goto: a jump to (slide, step); Back: one step back from the window's position.
    PPTScriptCommand *createCommand(Kind kind, int slide = 0, int step = 0) const;
    PPTScriptCommand *createGotoCommand(int slide, int step) const;
    PPTScriptCommand *createGotoCommandV1(int slide, int step) const;

private:
    PPTWebEngineView *m_window = nullptr;
    int m_version = 0;
};

} // namespace OV
