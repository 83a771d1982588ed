/*
 * Helpers that write and read whole files, build the XML of update descriptions and give MD5 hex
 * digests, for tests that set up temporary folders. VersionList builds a list with one http server
 * and the given file entries, and VersionXml builds a bare version document.
 */
#pragma once
// Files and small description files written into temporary folders by the tests.
#include "Units/MD5Ex.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace updatertest {

// Missing parent folders are created first; a file that cannot be opened is left unwritten without
// error.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty bytes, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString Md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(units::Md5DigestToHex(units::Md5Buffer(bytes.constData(), std::size_t(bytes.size()))));
}

// <File .../> element of a description.
inline QByteArray FileEntry(const QString& sname, const QString& ver, const QString& code = QStringLiteral("00"),
                            const QString& size = QStringLiteral("10")) {
    // sname is escaped once and used twice, as sname and after "/files" in fname. Multi-argument
    // arg does not expand a % inside the values.
    return QStringLiteral("<File fname=\"/files%1\" sname=\"%1\" code=\"%2\" ver=\"%3\" size=\"%4\"/>")
        .arg(sname.toHtmlEscaped(), code, ver, size)
        .toUtf8();
}

// A "VersionList.xml" with one http server and these file entries.
inline QByteArray VersionList(const QByteArray& files, const QByteArray& setting = "<Setting Silence=\"0\"/>") {
    // The setting element comes before Ver and by default sets Silence to 0.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VersionList>" + setting +
           "<Ver>2.0</Ver><UpdateServer><S proto=\"http\" url=\"http://127.0.0.1:1\"/></UpdateServer>"
           "<UpdateFiles>" + files + "</UpdateFiles></VersionList>";
}

inline QByteArray VersionXml(const QString& ver) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Version><Ver>" + ver.toUtf8() + "</Ver></Version>";
}

}  // namespace updatertest
