/*
 * Loads the PDF plug-in, resolves its create and destroy functions and hands out readers that are
 * destroyed by the library that made them. One process-wide loader is built on first use from the
 * folder set at that moment. The loader and its readers share ownership of the library, which
 * unloads when the last of them lets go.
 */
#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"

#include "sdk/pdfplugin/ipdfreader.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMessageBox>

namespace OV {

namespace {

QString g_folder;
PDFPluginLoader::Reporter g_reporter;

std::unique_ptr<PDFPluginLoader> &processLoader()
{
    static std::unique_ptr<PDFPluginLoader> loader;
    return loader;
}

void report(const QString &title, const QString &text)
{
    if (g_reporter)
        g_reporter(title, text);
    else
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

} // namespace

struct PDFPluginLoader::Library
{
    QLibrary library;
    CreatePDFReaderFunction create = nullptr;
    DestroyPDFReaderFunction destroy = nullptr;

    ~Library()
    {
        if (library.isLoaded())
            library.unload();
    }
};

PDFPluginLoader *PDFPluginLoader::instance()
{
    std::unique_ptr<PDFPluginLoader> &loader = processLoader();
    if (!loader)
        loader.reset(new PDFPluginLoader(libraryFolder()));
    return loader.get();
}

void PDFPluginLoader::reset()
{
    processLoader().reset();
}

void PDFPluginLoader::setLibraryFolder(const QString &folder)
{
    // Read only when a loader is built: a folder set after the first instance() takes effect after
    // reset().
    g_folder = folder;
}

QString PDFPluginLoader::libraryFolder()
{
    return g_folder.isEmpty() ? QCoreApplication::applicationDirPath() : g_folder;
}

void PDFPluginLoader::setReporter(Reporter reporter)
{
    g_reporter = std::move(reporter);
}

PDFPluginLoader::PDFPluginLoader(const QString &folder)
    : m_library(std::make_shared<Library>())
{
    m_library->library.setFileName(folder + QStringLiteral("/OVPDFPlugin"));
    if (m_library->library.load()) {
        m_library->create = reinterpret_cast<CreatePDFReaderFunction>(
            m_library->library.resolve("createPDFReader"));
        m_library->destroy = reinterpret_cast<DestroyPDFReaderFunction>(
            m_library->library.resolve("destroyPDFReader"));
    }
    // A library that loads but lacks one of the two functions counts as missing as well. Both
    // pointers are then cleared, so createReader() never makes a reader it could not destroy.
    if (!isLoaded()) {
        qCritical() << "PDFPluginLoader: PDF Module Missing!" << m_library->library.errorString();
        m_library->create = nullptr;
        m_library->destroy = nullptr;
        report(QStringLiteral("Error"), QStringLiteral("PDF Module Missing!"));
    }
}

PDFPluginLoader::~PDFPluginLoader() = default;

bool PDFPluginLoader::isLoaded() const
{
    return m_library->create && m_library->destroy;
}

QSharedPointer<Plugin::IPDFReader> PDFPluginLoader::createReader()
{
    if (!isLoaded())
        return {};
    Plugin::IPDFReader *reader = m_library->create();
    if (!reader)
        return {};
    // The deleter holds its own share of the library, so destroy is still mapped when the last
    // reader goes after reset() has dropped the loader.
    std::shared_ptr<Library> library = m_library;
    return QSharedPointer<Plugin::IPDFReader>(reader, [library](Plugin::IPDFReader *r) {
        library->destroy(r);
    });
}

QSharedPointer<Plugin::IPDFReader> newPDFReader()
{
    return PDFPluginLoader::instance()->createReader();
}

} // namespace OV
