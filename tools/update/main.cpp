// update-gen: writes an update from a folder of new files: the packed
// download bodies, "VersionList.xml" and "Version.xml".
#include "UpdatePack.h"

#include "Units/MD5Ex.h"
#include "tools/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QXmlStreamWriter>

#include <cstdio>

namespace {

// Printed after every error by Fail, and alone for --help.
const char* const kUsage =
    "usage: update-gen --from FOLDER --out FOLDER --ver VERSION --server URL [--server URL...]\n"
    "                  [--silence] [--actions FILE]\n"
    "\n"
    "Packs every file below --from into --out/files/<same path>, and writes\n"
    "--out/VersionList.xml and --out/Version.xml describing them. Each --server\n"
    "URL (in order of preference) is the prefix of the download URLs, for\n"
    "example http://127.0.0.1:8080/update/. --actions names an XML file whose\n"
    "root element is copied in as the \"Actions\" element.\n";

// Every failure exits with code 2, after the message and the usage on stderr.
int Fail(const QString& text) {
    std::fprintf(stderr, "update-gen: %s\n%s", qUtf8Printable(text), kUsage);
    return 2;
}

// Parent folders are made first; a failure there shows up as the open failing. Returns false when
// the file cannot be opened or fewer bytes than given are written.
bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QCommandLineOption help = tools::HelpOption();
    const QCommandLineOption fromOption = tools::ValueOption(QStringLiteral("from"), QStringLiteral("FOLDER"));
    const QCommandLineOption outOption = tools::ValueOption(QStringLiteral("out"), QStringLiteral("FOLDER"));
    const QCommandLineOption verOption = tools::ValueOption(QStringLiteral("ver"), QStringLiteral("VERSION"));
    const QCommandLineOption serverOption = tools::ValueOption(QStringLiteral("server"), QStringLiteral("URL"));
    const QCommandLineOption actionsOption = tools::ValueOption(QStringLiteral("actions"), QStringLiteral("FILE"));
    const QCommandLineOption silenceOption(QStringLiteral("silence"));
    QCommandLineParser parser;
    parser.addOptions({help, fromOption, outOption, verOption, serverOption, actionsOption, silenceOption});
    if (!parser.parse(app.arguments()))
        return Fail(tools::CommandLineError(parser));
    // Any leftover word on the command line is reported as an unknown option.
    if (!parser.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unknown option ") + parser.positionalArguments().first());
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const QString from = parser.value(fromOption), out = parser.value(outOption), ver = parser.value(verOption);
    const QString actions = parser.value(actionsOption);
    QStringList servers = parser.values(serverOption);
    // Empty --server values are dropped, so --server "" alone counts as no server.
    servers.removeAll(QString());
    const bool silence = parser.isSet(silenceOption);
    if (from.isEmpty() || out.isEmpty() || ver.isEmpty() || servers.isEmpty())
        return Fail(QStringLiteral("--from, --out, --ver and --server are needed"));
    // Absolute, so that the files' paths below it come out relative to it
    // whatever the folder was given as.
    const QDir source(QFileInfo(from).absoluteFilePath());
    if (!source.exists())
        return Fail(QStringLiteral("no such folder: ") + from);

    QByteArray list;
    // The list is built in memory; nothing goes to disk until the bodies are packed.
    QXmlStreamWriter xml(&list);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("VersionList"));
    xml.writeStartElement(QStringLiteral("Setting"));
    // --silence only sets this attribute. ForceUpdate is always written as 0 and Caller as empty.
    xml.writeAttribute(QStringLiteral("Silence"), silence ? QStringLiteral("1") : QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("ForceUpdate"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("Caller"), QString());
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("Ver"), ver);
    // Below the root, only elements and their attributes are copied, at any depth. Text, comments
    // and the root's own attributes are dropped. For example, <A x="1"><Run p="2"/></A> becomes
    // <Actions><Run p="2"/></Actions>.
    if (!actions.isEmpty()) {
        QFile f(actions);
        if (!f.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("cannot read ") + actions);
        QXmlStreamReader reader(&f);
        xml.writeStartElement(QStringLiteral("Actions"));
        // depth counts the open elements of the actions file. The root's start takes it from 0 to
        // 1 without being written, and the root's end brings it back to 0 without closing
        // anything.
        int depth = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                if (depth++ > 0) {
                    xml.writeStartElement(reader.name().toString());
                    xml.writeAttributes(reader.attributes());
                }
            } else if (reader.isEndElement()) {
                if (--depth > 0)
                    xml.writeEndElement();
            }
        }
        // Failing here returns before any body or description has been written.
        if (reader.hasError())
            return Fail(QStringLiteral("bad XML in ") + actions);
        xml.writeEndElement();
    }
    // The servers keep the order given on the command line, each written with the http proto.
    xml.writeStartElement(QStringLiteral("UpdateServer"));
    for (const QString& url : servers) {
        xml.writeStartElement(QStringLiteral("Server"));
        xml.writeAttribute(QStringLiteral("proto"), QStringLiteral("http"));
        xml.writeAttribute(QStringLiteral("url"), url);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("UpdateFiles"));
    QStringList files;
    // Hidden files are included. Each path is made relative to the absolute source folder, and the
    // list is sorted so the files always come out in the same order.
    QDirIterator it(source.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(source.relativeFilePath(it.next()));
    files.sort();
    for (const QString& relative : files) {
        QFile f(source.filePath(relative));
        if (!f.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("cannot read ") + relative);
        const QByteArray content = f.readAll();
        // Bodies are packed at the default level 9; only content beyond the signed 32-bit length
        // fails here.
        const auto body = update_pack::PackBody(content.toStdString());
        if (!body)
            return Fail(QStringLiteral("cannot pack ") + relative);
        // A failure part-way leaves the bodies already written in place, but no descriptions.
        if (!WriteFile(out + QStringLiteral("/files/") + relative, QByteArray::fromStdString(*body)))
            return Fail(QStringLiteral("cannot write the body of ") + relative);
        // fname keeps forward slashes, while sname uses backslashes with a leading one; for
        // example, sub/a.dll gives \sub\a.dll.
        QString local = relative;
        local.replace(QLatin1Char('/'), QLatin1Char('\\'));
        xml.writeStartElement(QStringLiteral("File"));
        xml.writeAttribute(QStringLiteral("fname"), relative);
        xml.writeAttribute(QStringLiteral("sname"), QLatin1Char('\\') + local);
        // code is the MD5 of the unpacked content, while size is the length of the packed body,
        // four-byte header included.
        xml.writeAttribute(QStringLiteral("code"), QString::fromLatin1(units::Md5DigestToHex(
                                                        units::Md5Buffer(content.constData(), content.size()))));
        xml.writeAttribute(QStringLiteral("ver"), ver);
        xml.writeAttribute(QStringLiteral("size"), QString::number(body->size()));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();

    // Version.xml holds only the version, and is written without the list's auto-formatting.
    QByteArray version;
    QXmlStreamWriter v(&version);
    v.writeStartDocument();
    v.writeStartElement(QStringLiteral("Version"));
    v.writeTextElement(QStringLiteral("Ver"), ver);
    v.writeEndElement();
    v.writeEndDocument();
    // The two descriptions are written last, after every body is in place.
    if (!WriteFile(out + QStringLiteral("/VersionList.xml"), list) ||
        !WriteFile(out + QStringLiteral("/Version.xml"), version))
        return Fail(QStringLiteral("cannot write the descriptions"));
    // The count is the number of files listed, which is one per body written.
    std::printf("%lld files\n", static_cast<long long>(files.size()));
    return 0;
}
