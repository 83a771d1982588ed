#include "updater/uXmlGuard.h"

#include "platform/Ansi.h"
#include "platform/XmlDepth.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <thread>

using namespace updater;

namespace {

QByteArray Nested(int depth) {
    QByteArray xml;
    for (int i = 0; i < depth; ++i)
        xml += "<e>";
    for (int i = 0; i < depth; ++i)
        xml += "</e>";
    return xml;
}

TEST(XmlGuard, RefusesDeepNestingBeforeParsing) {
    EXPECT_NO_THROW(ParseGuardedXml(Nested(platform::MaxXmlDepth)));
    EXPECT_THROW(ParseGuardedXml(Nested(platform::MaxXmlDepth + 1)), EXmlLoadError);
    // Far deeper than any stack-hungry parser should ever see.
    EXPECT_THROW(ParseGuardedXml(Nested(200000)), EXmlLoadError);
}

TEST(XmlGuard, RefusesMalformedAndDoctype) {
    const QByteArray cases[] = {
        "<a><b></a>",
        "",
        "<a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"xxxx\">]><a>&x;</a>",
    };
    for (const QByteArray& xml : cases)
        EXPECT_THROW(ParseGuardedXml(xml), EXmlLoadError) << xml.constData();
}

TEST(XmlGuard, ReadsDeclaredEncodingsAndNamespaces) {
    // A GBK description as another program would write it.
    const QByteArray gbk = platform::ToAnsi(QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><r><Ver>版本</Ver></r>"));
    ASSERT_EQ(gbk.indexOf("\xb0\xe6"), gbk.indexOf("<Ver>") + 5);
    EXPECT_EQ(ParseGuardedXml(gbk).documentElement().firstChildElement().text(), QStringLiteral("版本"));

    const QDomDocument ns = ParseGuardedXml("<p:r xmlns:p=\"urn:x\"><p:Ver>1</p:Ver></p:r>");
    EXPECT_EQ(ns.documentElement().firstChildElement().localName(), QStringLiteral("Ver"));
}

// A description is read as what the file holds: a small one takes room
// for itself, not for the largest one allowed; one past the limit is
// refused, one at it is read.
TEST(XmlGuard, ReadsWhatTheFileHolds) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return f.fileName();
    };
    const QByteArray small = "<VersionList><Ver>2.0</Ver></VersionList>";
    const QByteArray bytes = ReadGuardedXmlFile(write(QStringLiteral("small.xml"), small));
    EXPECT_EQ(bytes, small);
    EXPECT_LT(bytes.capacity(), 64 * 1024);

    EXPECT_EQ(ReadGuardedXmlFile(write(QStringLiteral("full.xml"), QByteArray(MaxXmlFileBytes, ' '))).size(),
              MaxXmlFileBytes);
    EXPECT_THROW(ReadGuardedXmlFile(write(QStringLiteral("over.xml"), QByteArray(MaxXmlFileBytes + 1, ' '))),
                 EXmlLoadError);
    EXPECT_THROW(ReadGuardedXmlFile(dir.filePath(QStringLiteral("missing.xml"))), EXmlLoadError);
}

// Read as a stream, a document that ends at the limit is read whole; with
// one byte more, even after its root, it is refused as too large: told by
// its size, or, through a pipe, which has none, as it is read.
TEST(XmlGuard, AFileReadAsAStreamStopsAtTheLimit) {
    QTemporaryDir dir;
    std::signal(SIGPIPE, SIG_IGN);  // the writer of a refused pipe
    const QByteArray head = "<VersionList><Ver>2.0</Ver>", tail = "</VersionList>";
    const QByteArray full = head + QByteArray(MaxXmlFileBytes - head.size() - tail.size(), ' ') + tail;
    const struct {
        QByteArray bytes;
        bool read;
    } cases[] = {{full, true}, {full + " ", false}, {full.left(full.size() - tail.size()) + " " + tail, false}};
    int n = 0;
    for (const bool pipe : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(pipe);
            const QString name = dir.filePath(QStringLiteral("d%1.xml").arg(++n));
            std::thread writer;
            if (pipe) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
                writer = std::thread([&] {
                    QFile f(name);
                    if (f.open(QIODevice::WriteOnly))
                        f.write(c.bytes);
                });
            } else {
                QFile f(name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(c.bytes) == c.bytes.size());
            }
            try {
                TGuardedXmlReader xml(TGuardedXmlReader::File{name});
                xml.ReadToRoot();
                xml.ReadChildren([] {});
                xml.ReadToEnd();
                EXPECT_TRUE(c.read) << c.bytes.size();
            } catch (const EXmlLoadError& e) {
                EXPECT_FALSE(c.read) << e.what();
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("larger than"))) << e.what();
            }
            if (writer.joinable())
                writer.join();
        }
    }
    EXPECT_THROW(TGuardedXmlReader(TGuardedXmlReader::File{dir.filePath(QStringLiteral("missing.xml"))}), EXmlLoadError);
}

}  // namespace
