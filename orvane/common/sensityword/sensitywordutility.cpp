/*
 * Downloads a word file, turns it into a search tree on a worker thread and answers lookups
 * against the published tree. refresh() either starts a download, whose three outcomes all end in
 * loadList(), or goes there directly; loadList() hands over the path and starts the thread, where
 * load() builds the tree through readList() and publishes it. m_mutex guards the path, the loaded
 * flag and the tree pointer, while the stop request is an atomic polled between lines. The
 * address, target path and line hook have no lock, so set them before the load that uses them.
 */
#include "orvane/common/sensityword/sensitywordutility.h"

#include "base/crashhandler.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/downloadhelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <optional>

namespace OV {

namespace {

// The optional keeps an unset override apart from one set to an empty address; the latter makes
// refresh() use the built-in list.
std::optional<QString> &defaultUrlOverride()
{
    static std::optional<QString> url;
    return url;
}

} // namespace

void SensityWordUtility::setDefaultWordListUrl(const QString &url)
{
    defaultUrlOverride() = url;
}

void SensityWordUtility::resetDefaultWordListUrl()
{
    defaultUrlOverride().reset();
}

SensityWordUtility::SensityWordUtility(QObject *parent)
    : QThread(parent)
    , m_url(defaultUrlOverride() ? *defaultUrlOverride()
                                 : ServerConfig::instance().GetSensitiveWordUrl())
{
}

SensityWordUtility::~SensityWordUtility()
{
    // The flag goes first so that wait() does not last for the rest of the file; a QThread must
    // not be destroyed while it runs.
    requestStop();
    wait();
    // The loading thread's last step releases this lock; taking it orders everything that
    // thread did before the members go, also for checkers that cannot see inside QThread.
    std::lock_guard<std::mutex> lock(m_mutex);
}

QString SensityWordUtility::defaultDownloadPath() const
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    if (!user || user->tempDir().isEmpty())
        return QString();
    return user->tempDir() + QDir::separator() + QLatin1String(kFileName);
}

void SensityWordUtility::refresh()
{
    const QString target = m_downloadPath.isEmpty() ? defaultDownloadPath() : m_downloadPath;
    if (m_url.isEmpty() || target.isEmpty()) {
        qInfo() << "SensityWordUtility::refresh, no word list to download, using the built-in list";
        loadList(QLatin1String(kBuiltinList));
        return;
    }
    // Made once and kept: connecting again on a second refresh() would run each outcome slot twice
    // for one download.
    if (!m_downloader) {
        m_downloader = new DownloadHelper(this);
        m_downloader->setForceDownload(true);
        connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this,
                &SensityWordUtility::onWordListDownloaded);
        connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, this,
                &SensityWordUtility::onWordListDownloadFailed);
        connect(m_downloader, &DownloadHelper::signal_downloadFileStopped, this,
                &SensityWordUtility::onWordListDownloadStopped);
    }
    m_downloader->DownloadFile(m_url, target);
}

void SensityWordUtility::onWordListDownloaded(const QString &path)
{
    loadList(path);
}

void SensityWordUtility::onWordListDownloadFailed()
{
    qInfo() << "SensityWordUtility, download failed, using the built-in list";
    loadList(QLatin1String(kBuiltinList));
}

void SensityWordUtility::onWordListDownloadStopped()
{
    qInfo() << "SensityWordUtility, download stopped, using the built-in list";
    loadList(QLatin1String(kBuiltinList));
}

void SensityWordUtility::loadList(const QString &path)
{
    // A running load keeps its file; the path is only handed over before the thread starts.
    if (isRunning() || isLoaded() || m_stopRequested)
        return;
    {
        // isLoaded() above takes this same non-recursive mutex, so that check cannot move inside
        // the block.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
    }
    start();
}

bool SensityWordUtility::isLoaded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loaded;
}

QString SensityWordUtility::containsSensitiveWord(const QString &text) const
{
    std::shared_ptr<const Base::SensityWordTree> tree;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_loaded)
            return QString();
        tree = m_tree;
    }
    // Searched outside the lock: a newer tree may be published meanwhile, this one stays alive.
    return QString::fromStdWString(tree->search(text.toStdWString()));
}

std::shared_ptr<Base::SensityWordTree> SensityWordUtility::readList(const QString &path,
                                                                    int *wordCount)
{
    *wordCount = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "SensityWordUtility, cannot open word list" << path;
        return nullptr;
    }
    auto tree = std::make_shared<Base::SensityWordTree>();
    int lines = 0;
    int tooLong = 0;
    // A blank line still holds its newline, so only the end of the file or a read error gives an
    // empty array and ends the loop.
    for (QByteArray line = file.readLine(); !line.isEmpty() && !m_stopRequested;
         line = file.readLine()) {
        if (line.endsWith('\n'))
            line.chop(1);
        // Taking the newline off first uncovers a carriage return: "word\r\n" becomes "word".
        if (line.endsWith('\r'))
            line.chop(1);
        const QString word = QString::fromUtf8(line);
        if (word.size() > kMaxWordLength)
            ++tooLong;
        else if (tree->insert(word.toStdWString()))
            ++*wordCount;
        // Counts blank, rejected and too long lines too, so the hook sees line numbers from 1, not
        // the number of words.
        ++lines;
        if (m_lineHook)
            m_lineHook(lines);
    }
    if (tooLong > 0)
        qWarning() << "SensityWordUtility, words longer than a message skipped:" << tooLong;
    // Tested before the count: a stopped read returns null even with words in the tree, so a
    // partial list is not published.
    if (m_stopRequested)
        return nullptr;
    if (*wordCount == 0) {
        qWarning().noquote() << "SensityWordUtility, word list holds no word" << path;
        return nullptr;
    }
    return tree;
}

void SensityWordUtility::run()
{
    prepareThreadForCrashReports();
    load();
    std::lock_guard<std::mutex> finished(m_mutex);
}

void SensityWordUtility::load()
{
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        path = m_path;
    }
    int count = 0;
    std::shared_ptr<Base::SensityWordTree> tree = readList(path, &count);
    const QString builtin = QLatin1String(kBuiltinList);
    // A failed built-in list is not read a second time, and a stop ends the attempt here.
    // readList() resets count, so nothing from the first file is carried over.
    if (!tree && !m_stopRequested && path != builtin) {
        path = builtin;
        tree = readList(path, &count);
    }
    if (!tree)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set together under the lock, so a reader that sees m_loaded true finds a tree; the
        // pointer becomes one to const, and nothing inserts into a published tree.
        m_tree = std::move(tree);
        m_loaded = true;
    }
    qInfo().noquote() << "SensityWordUtility, loaded" << count << "words from" << path;
    // Announced on the owner's thread; dropped when the loader is gone by then.
    QMetaObject::invokeMethod(this, [this, path, count] { emit listLoaded(path, count); },
                              Qt::QueuedConnection);
}

} // namespace OV
