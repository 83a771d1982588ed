/*
 * Splits URL text into TURI parts by plain cutting, with no validation. Backslashes become slashes
 * first. Text containing "://" is read as scheme, authority, path, document, parameters and
 * bookmark; any other text only as path, document, parameters and bookmark. Parse is the only user
 * of Fetch and SplitParams.
 */
#include "shell/web/uURI.h"

namespace shell {

namespace {

// Cuts text at the first sep: returns the part before, leaves the rest in
// text (empty when sep is absent).
QString Fetch(QString& text, QChar sep) {
    const qsizetype i = text.indexOf(sep);
    if (i < 0) {
        QString all = text;
        text.clear();
        return all;
    }
    QString head = text.left(i);
    text.remove(0, i + 1);
    return head;
}

// Parameters start at the first "?", or, without one, at the first "=";
// a "#" after that starts the bookmark.
void SplitParams(QString& rest, TURI& u) {
    // Parameters and bookmark are cut off before the path is read, so a "/" inside a query is not
    // a path separator. Without "?", a "=" starts the parameters: "a/b=1#t" gives Params "1",
    // Bookmark "t" and leaves "a/b".
    qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q < 0)
        q = rest.indexOf(QLatin1Char('='));
    if (q >= 0) {
        u.Bookmark = rest.mid(q + 1);
        rest.truncate(q);
        u.Params = Fetch(u.Bookmark, QLatin1Char('#'));
    } else {
        // With no parameters, the text before "#" stays in rest and the text after it becomes the
        // bookmark.
        u.Bookmark = rest;
        rest = Fetch(u.Bookmark, QLatin1Char('#'));
    }
}

}  // namespace

TURI TURI::Parse(const QString& url) {
    TURI u;
    QString rest = url;
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        u.Protocol = rest.left(scheme);
        rest.remove(0, scheme + 3);
        SplitParams(rest, u);
        QString authority = Fetch(rest, QLatin1Char('/'));
        // The last "@" ends the user part, so an "@" in a password stays in it. The user part
        // splits at its first ":", and a password without a user is dropped.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            u.Password = authority.left(at);
            authority.remove(0, at + 1);
            u.Username = Fetch(u.Password, QLatin1Char(':'));
            if (u.Username.isEmpty())
                u.Password.clear();
        }
        // A bracketed IPv6 host keeps its colons, and the port then follows "]:".
        const qsizetype open = authority.indexOf(QLatin1Char('['));
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (open >= 0 && close > open) {
            u.Host = authority.mid(open + 1, close - open - 1);
            authority.remove(0, close + 1);
            Fetch(authority, QLatin1Char(':'));
        } else {
            u.Host = Fetch(authority, QLatin1Char(':'));
        }
        u.Port = authority;
        const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) {
            u.Path = QLatin1Char('/') + rest.left(slash + 1);
            rest.remove(0, slash + 1);
        } else {
            u.Path = QStringLiteral("/");
        }
    } else {
        SplitParams(rest, u);
        const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) {
            u.Path = rest.left(slash + 1);
            rest.remove(0, slash + 1);
        }
    }
    u.Document = rest;
    return u;
}

QString DefaultPortOf(const QString& protocol) {
    // The protocol is matched without regard to case.
    const QString p = protocol.toLower();
    if (p == QLatin1String("http"))
        return QStringLiteral("80");
    if (p == QLatin1String("https"))
        return QStringLiteral("443");
    if (p == QLatin1String("ftp"))
        return QStringLiteral("21");
    return {};
}

}  // namespace shell
