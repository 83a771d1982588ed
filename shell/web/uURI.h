#pragma once
// A URL split into the parts the platform's pages and settings are
// compared by: protocol, user, password, host, port, path, document,
// parameters and bookmark. Lenient: any text splits, a text that is not a
// URL gives empty parts.
#include <QString>

namespace shell {

struct TURI {
    QString Protocol;
    QString Username;
    QString Password;
    QString Host;
    QString Port;      // as written; empty when not given
    QString Path;      // with leading and trailing "/"; "/" for an absolute URL without one
    QString Document;  // the last segment
    QString Params;    // after "?", without it
    QString Bookmark;  // after "#", without it

    static TURI Parse(const QString& url);
};

// The default port of a protocol (http 80, https 443, ftp 21), else empty.
QString DefaultPortOf(const QString& protocol);

}  // namespace shell
