#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace OV {

// A strict reader of one JSON object from bytes a peer sent: RFC 8259 syntax, UTF-8 checked
// (no overlong forms, no surrogates, nothing past U+10FFFF, no lone surrogate escapes), at most
// kMaxJsonDepth nested containers, no bytes after the object but white space. A repeated key
// keeps its last value.
//
// Used instead of QJsonDocument::fromJson, whose Qt 5 parser leaks the earlier value of a
// repeated key when that value is an object or an array: any peer could grow our memory.
constexpr int kMaxJsonDepth = 64;

// False (and *out untouched) when the text is not exactly one well-formed JSON object.
bool readJsonObject(const QByteArray &text, QJsonObject *out);

// One JSON string, checked as readJsonObject checks strings: `*at` is its opening quote and
// moves past the closing one. False (and *at untouched) for anything else.
bool readJsonString(const char **at, const char *end, QString *out);

} // namespace OV
