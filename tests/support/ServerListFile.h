#pragma once
// An installation's server list as the main client leaves it: "13.cfg"
// with a "VEMOWcfService" list of the given hosts.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace testsupport {

// Writes "13.cfg" into dir; hosts: "host:port" entries of its "VEMOWcfService" list.
inline bool WriteServerList(const QString& dir, const QStringList& hosts) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Servers><VEMOWcfService>";
    for (const QString& h : hosts) {
        const QStringList parts = h.split(QLatin1Char(':'));
        xml += "<S IP=\"" + parts.value(0).toUtf8() + "\" Port=\"" + parts.value(1).toUtf8() + "\"/>";
    }
    xml += "</VEMOWcfService></Servers>";
    QFile f(QDir(dir).filePath(QStringLiteral("13.cfg")));
    return f.open(QIODevice::WriteOnly) && f.write(xml) == xml.size();
}

}  // namespace testsupport
