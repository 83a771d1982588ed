#include "updater/uXmlGuard.h"

#include "platform/Ansi.h"
#include "platform/XmlDepth.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

}  // namespace
