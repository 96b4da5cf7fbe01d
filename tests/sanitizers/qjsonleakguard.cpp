// Linked into every program and test of the AddressSanitizer build (see cmake/OvHelpers.cmake).
//
// Qt 5.15's JSON parser loses the value a repeated key had first when that value is an object
// or an array ({"a":{},"a":{}} leaks the first {}). The leaked blocks are allocated by the
// parser's internal functions, which have no exported names, and Qt is built without frame
// pointers, so LeakSanitizer's stack stops inside Qt: no suppression could name the parser
// short of the whole Qt Core module, which also hid leaks of our own code whose stacks pass
// through Qt. So the parser's entry point is wrapped here: what it allocates while it runs,
// on the calling thread, is not counted as a leak. A leak of our own code, or one of the
// document once it is returned, is still reported.

#include <QJsonDocument>

#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstdlib>

QJsonDocument QJsonDocument::fromJson(const QByteArray &json, QJsonParseError *error)
{
    using Parse = QJsonDocument (*)(const QByteArray &, QJsonParseError *);
    static const Parse qtParse = [] {
        void *symbol = dlsym(RTLD_NEXT, "_ZN13QJsonDocument8fromJsonERK10QByteArrayP15QJsonParseError");
        if (!symbol) {
            std::fprintf(stderr, "qjsonleakguard: Qt's QJsonDocument::fromJson not found\n");
            std::abort();
        }
        return reinterpret_cast<Parse>(symbol);
    }();
    __lsan::ScopedDisabler notCounted;
    return qtParse(json, error);
}
