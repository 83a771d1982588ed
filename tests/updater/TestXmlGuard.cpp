#include "updater/uXmlGuard.h"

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
    EXPECT_NO_THROW(CheckXmlDepth(Nested(MaxXmlDepth)));
    EXPECT_THROW(CheckXmlDepth(Nested(MaxXmlDepth + 1)), EXmlLoadError);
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
    QByteArray gbk = "<?xml version=\"1.0\" encoding=\"gb2312\"?><r><Ver>";
    gbk += QByteArray::fromHex("b0e6b1be");  // 版本 in GBK
    gbk += "</Ver></r>";
    EXPECT_EQ(ParseGuardedXml(gbk).documentElement().firstChildElement().text(), QStringLiteral("版本"));

    const QDomDocument ns = ParseGuardedXml("<p:r xmlns:p=\"urn:x\"><p:Ver>1</p:Ver></p:r>");
    EXPECT_EQ(ns.documentElement().firstChildElement().localName(), QStringLiteral("Ver"));
}

}  // namespace
