#include "updater/uXmlGuard.h"

#include "platform/Ansi.h"
#include "platform/XmlDepth.h"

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

}  // namespace
