#pragma once

// A reader for the courseware's tests: the real plug-in's reader underneath, every render
// counted, and a hook that may change what a render gives or what a page's size reads.

#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"
#include "sdk/pdfplugin/ipdfreader.h"

#include <QSharedPointer>
#include <QVector>

#include <functional>
#include <memory>

namespace OV {
namespace Test {

class CountingPDFReader final : public Plugin::IPDFReader
{
public:
    using RenderHook = std::function<Plugin::PDFPageImage(int page, int width, int height,
                                                          const Plugin::PDFPageImage &real)>;
    using SizeHook = std::function<Plugin::PDFPageSize(int page, const Plugin::PDFPageSize &real)>;

    explicit CountingPDFReader(QSharedPointer<Plugin::IPDFReader> real) : m_real(std::move(real)) {}

    bool open(const std::string &path) override { return m_real->open(path); }
    void close() override { m_real->close(); }
    bool isOpen() const override { return m_real->isOpen(); }
    Plugin::PDFPageSize pageSizeAt(int page) const override
    {
        const Plugin::PDFPageSize real = m_real->pageSizeAt(page);
        return sizeHook ? sizeHook(page, real) : real;
    }
    int pageCount() const override { return m_real->pageCount(); }
    Plugin::PDFPageSize pageSize() const override { return pageSizeAt(0); }
    int lastError() const override { return m_real->lastError(); }
    Plugin::PDFPageImage renderPage(int page, int width, int height) override
    {
        renders.append(page);
        const Plugin::PDFPageImage real = m_real->renderPage(page, width, height);
        return renderHook ? renderHook(page, width, height, real) : real;
    }

    QVector<int> renders;
    RenderHook renderHook;
    SizeHook sizeHook;

private:
    QSharedPointer<Plugin::IPDFReader> m_real;
};

// The program's plug-in from the program folder, wrapped; null when it does not load.
inline QSharedPointer<Plugin::IPDFReader> countingReader(const QString &path,
                                                         CountingPDFReader **counting)
{
    static PDFPluginLoader loader(QStringLiteral(OV_BIN_DIR));
    QSharedPointer<Plugin::IPDFReader> real = loader.createReader();
    if (!real)
        return {};
    auto *reader = new CountingPDFReader(real);
    QSharedPointer<Plugin::IPDFReader> holder(reader);
    if (!reader->open(path.toUtf8().toStdString()))
        return {};
    if (counting)
        *counting = reader;
    return holder;
}

} // namespace Test
} // namespace OV
