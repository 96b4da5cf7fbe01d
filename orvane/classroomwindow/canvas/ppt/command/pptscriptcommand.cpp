/*
 * Moves the presentation page by script and tells when a move is done. The factory picks a command
 * from the window's position and the page version; run() only sends the script, and finished()
 * comes later, when a progress report passed to onProgress() meets the command's condition. The
 * commands are children of the window, which listens for finished().
 */
#include "orvane/classroomwindow/canvas/ppt/command/pptscriptcommand.h"

#include "orvane/classroomwindow/canvas/ppt/pptprotocol.h"
#include "orvane/classroomwindow/canvas/ppt/pptwebengineview.h"

#include <QDebug>
#include <QPoint>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace OV {

PPTScriptCommand::PPTScriptCommand(PPTWebEngineView *window) : QObject(window)
{
    if (window)
        connect(this, &PPTScriptCommand::finished, window, &PPTWebEngineView::onScriptCommandFinished);
}

void PPTScriptCommand::onProgress(int, int, bool reportProgress)
{
    // Next and Prev do not know their target position, so the first report with the flag set ends
    // them.
    if (reportProgress)
        emit finished();
}

void PPTScriptCommand::runScript(QWebEngineView *view, const QString &script)
{
    if (view && view->page())
        view->page()->runJavaScript(script);
}

void PPTNextCommand::run(QWebEngineView *view) { runScript(view, pptNextScript()); }

void PPTPrevCommand::run(QWebEngineView *view) { runScript(view, pptPrevScript()); }

PPTJumpToCommand::PPTJumpToCommand(PPTWebEngineView *window, int slide, int step)
    : PPTScriptCommand(window), m_slide(slide), m_step(step)
{
}

void PPTJumpToCommand::run(QWebEngineView *view)
{
    qDebug() << "PPTJumpTo" << m_slide << m_step;
    runScript(view, pptGotoStepScript(m_slide, m_step));
}

void PPTJumpToCommand::onProgress(int slide, int step, bool)
{
    // A jump knows its target and ignores the flag: a report for any other position leaves it
    // pending.
    if (slide == m_slide && step == m_step)
        emit finished();
}

PPTScriptCommand *PPTScriptCommandFactory::createCommand(Kind kind, int slide, int step) const
{
    if (kind == Back) {
        // Back needs a bound window, whose position gives the target. Going through
        // createGotoCommand lets a page below version 1 step back with Prev instead of a jump.
        const QPoint target = pptStepBackTarget(m_window->moveState(m_version));
        return createGotoCommand(target.x(), target.y());
    }
    return new PPTJumpToCommand(m_window, slide, step);
}

PPTScriptCommand *PPTScriptCommandFactory::createGotoCommand(int slide, int step) const
{
    if (m_version < 1)
        return createGotoCommandV1(slide, step);
    return new PPTJumpToCommand(m_window, slide, step);
}

PPTScriptCommand *PPTScriptCommandFactory::createGotoCommandV1(int slide, int step) const
{
    // Prefers a single step where one is enough: from slide 3 step 1 to slide 3 step 2 is a Next,
    // while slide 5 is a jump.
    switch (choosePPTMove(m_window->moveState(m_version), slide, step)) {
    case PPTMove::Next:
        qDebug().nospace() << "SYNC PPTNext, slide: " << slide << ", step: " << step;
        return new PPTNextCommand(m_window);
    case PPTMove::Prev:
        qDebug().nospace() << "SYNC PPTPrev, slide: " << slide << ", step: " << step;
        return new PPTPrevCommand(m_window);
    case PPTMove::Jump:
        break;
    }
    qDebug().nospace() << "SYNC PPTJumpTo, slide: " << slide << ", step: " << step;
    return new PPTJumpToCommand(m_window, slide, step);
}

} // namespace OV
