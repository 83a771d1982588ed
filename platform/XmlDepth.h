#pragma once
// A guard for XML that comes from outside: a document nested deeper than any
// real one would make a DOM builder (and every recursive walk over its tree)
// run out of stack or time, so readers check the depth before they build one.
#include <QByteArray>
#include <QString>

namespace platform {

// Far beyond any configuration file, server list, rights document or version
// description, and far below what a recursive walk of a DOM survives.
inline constexpr int MaxXmlDepth = 256;

// True when no element lies deeper than maxDepth levels (the root is level 1).
// Reading stops at the first element that does, so the check costs at most one
// pass over the text. Malformed text passes: reporting it is the parser's job.
bool XmlDepthWithin(const QString& text, int maxDepth = MaxXmlDepth);
bool XmlDepthWithin(const QByteArray& bytes, int maxDepth = MaxXmlDepth);

}  // namespace platform
