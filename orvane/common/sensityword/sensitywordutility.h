#pragma once

#include "orvane/common/sensityword/sensitywordtree.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace OV {

class DownloadHelper;

// Keeps the chat's list of forbidden words: fetches the current word file, loads it on a
// thread of its own into a tree and answers which listed word a text contains. Until a list
// is loaded every answer is empty; the chat never waits for the loader.
//
// A failed, stopped or empty download, and a word file that cannot be read or holds no word,
// load the list built into the program instead, so the chat is never left unfiltered.
class SensityWordUtility final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(SensityWordUtility)

public:
    static constexpr const char *kBuiltinList = ":/SensityWords/sensi_words.txt";
    static constexpr const char *kFileName = "sensi_words.txt";
    // A longer word could never be found: no chat message is longer.
    static constexpr int kMaxWordLength = 255;

    explicit SensityWordUtility(QObject *parent = nullptr);
    // Stops a running load after its current line and waits for the thread.
    ~SensityWordUtility() override;

    // Downloads the word file afresh; the load follows by itself. Once a list is loaded no
    // further load starts.
    void refresh();
    QString containsSensitiveWord(const QString &text) const;
    void requestStop() { m_stopRequested = true; }
    bool isStopRequested() const { return m_stopRequested; }
    bool isLoaded() const;

    // Where refresh() downloads from and to; by default the environment's address and the
    // current user's temporary folder. An empty address or no user loads the built-in list.
    void setWordListUrl(const QString &url) { m_url = url; }
    void setDownloadPath(const QString &path) { m_downloadPath = path; }
    // Test seam: the address of loaders made afterwards (unset: the environment's).
    static void setDefaultWordListUrl(const QString &url);
    static void resetDefaultWordListUrl();
    // Test seam, called on the loading thread after each line with the count read so far.
    void setLineHook(std::function<void(int line)> hook) { m_lineHook = std::move(hook); }

signals:
    // A list was published; emitted on the loader's own (owner's) thread. wordCount counts
    // the words inserted.
    void listLoaded(QString path, int wordCount);

public slots:
    // The outcomes of the download; public so a test can drive them without a server.
    void onWordListDownloaded(const QString &path);
    void onWordListDownloadFailed();
    void onWordListDownloadStopped();
    // Loads that file on the loading thread unless a list is loaded already.
    void loadList(const QString &path);

protected:
    void run() override;

private:
    // Reads one file into a new tree; null when it cannot be opened, holds no word or a stop
    // was requested.
    std::shared_ptr<Base::SensityWordTree> readList(const QString &path, int *wordCount);
    QString defaultDownloadPath() const;
    // The body of run(): reads the list (or the built-in one) and publishes it.
    void load();

    // A standard mutex, which thread checkers see through.
    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    bool m_loaded = false;
    QString m_path;
    std::shared_ptr<const Base::SensityWordTree> m_tree;

    QString m_url;
    QString m_downloadPath;
    DownloadHelper *m_downloader = nullptr;
    std::atomic<bool> m_stopRequested{false};
    std::function<void(int)> m_lineHook;
};

} // namespace OV
