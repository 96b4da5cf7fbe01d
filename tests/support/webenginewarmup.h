#pragma once

// Qt WebEngine 5.15 keeps an object of its own from the first page it loads in a process
// until exit and never frees it (a program that only loads one page into an off-the-record
// profile and deletes page and profile shows it too). Its allocation stack holds nothing but
// unnamed frames of libQt5WebEngineCore under the event loop, so no suppression could name it
// short of the whole engine module, which would also hide leaks of our own slots the engine
// calls. In the AddressSanitizer build a test loads a blank page first, before any page of
// ours exists, with the leak check off for what the engine allocates meanwhile; our own
// pages and everything they lead to are still checked.

#include "tests/support/sanitizerslowdown.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>

#if defined(OV_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace OV {
namespace Test {

inline bool warmUpWebEngine(QWebEngineProfile *profile)
{
#if defined(OV_TEST_ASAN)
    __lsan::ScopedDisabler notCounted;
    QWebEnginePage page(profile);
    bool done = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&done](bool) { done = true; });
    page.setHtml(QStringLiteral("<html><body></body></html>"));
    return QTest::qWaitFor([&done] { return done; }, 30000);
#else
    Q_UNUSED(profile)
    return true;
#endif
}

} // namespace Test
} // namespace OV
