#pragma once

#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class QLibrary;

namespace OV {
namespace Plugin {
class IPDFReader;
}

// The PDF plug-in, loaded from the program folder by base name ("OVPDFPlugin") on the first
// reader asked for and kept until the program ends. A failed load is reported once (title
// "Error", text "PDF Module Missing!") and every reader after it is null. Readers are held by
// shared pointers whose deleter calls destroyPDFReader; each also keeps the library loaded, so
// a reader never outlives the code it runs. GUI thread only.
class PDFPluginLoader final
{
public:
    using Reporter = std::function<void(const QString &title, const QString &text)>;

    // The process-wide loader, made (and the library loaded) on the first call.
    static PDFPluginLoader *instance();
    // Forgets the process-wide loader, so the next instance() loads again (tests switch
    // folders with it); readers that still live keep the library.
    static void reset();

    // Where the plug-in is looked for; the program folder when empty.
    static void setLibraryFolder(const QString &folder);
    static QString libraryFolder();
    // Who tells the user that the plug-in is missing; a critical message box when unset.
    static void setReporter(Reporter reporter);

    explicit PDFPluginLoader(const QString &folder);
    ~PDFPluginLoader();
    Q_DISABLE_COPY(PDFPluginLoader)

    bool isLoaded() const;
    // A new reader, or null when the plug-in is not loaded or made none.
    QSharedPointer<Plugin::IPDFReader> createReader();

private:
    struct Library;
    std::shared_ptr<Library> m_library;
};

// A reader of its own for each PDF window: PDFPluginLoader::instance()->createReader().
QSharedPointer<Plugin::IPDFReader> newPDFReader();

} // namespace OV
