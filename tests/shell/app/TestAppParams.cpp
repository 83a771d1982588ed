/*
 * Checks how the Kox command line becomes TAppParams, and which event, window and share names and
 * which title text follow from those parameters.
 */
#include "shell/app/uAppParams.h"

#include "platform/Ansi.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {

// Encodes a name in the ANSI code page and then in Base64, the form from which the parser decodes
// the user and company names.
QString B64(const QString& text) { return QString::fromLatin1(platform::ToAnsi(text).toBase64()); }

}  // namespace

// Fewer than five arguments give an empty result, not an exception. Arguments past the fifth are
// ignored and leave Rights empty.
TEST(AppParams, NeedsFiveParametersAndUsesTheFirstFive) {
    EXPECT_FALSE(ParseKoxArguments({}));
    EXPECT_FALSE(ParseKoxArguments({"1", B64("a"), B64("b"), "f"}));

    const auto p = ParseKoxArguments({"42", B64("张三"), B64("NotDefined"), "7", "s1", "extra", "more"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->UserID, "42");
    EXPECT_EQ(p->UserName, QStringLiteral("张三"));
    EXPECT_EQ(p->CorpName, "NotDefined");
    EXPECT_EQ(p->MutexHandle, "7");
    EXPECT_EQ(p->ProcessID, "s1");
    EXPECT_TRUE(p->Rights.isEmpty());
}

TEST(AppParams, NamesThatAreNotBase64AreRefused) {
    // A name that is not Base64 throws instead of returning empty, whether it stands as the user
    // name or as the company name.
    for (const QString& bad : {QStringLiteral("not base64!"), QStringLiteral("中文"), QStringLiteral("QUJD*")}) {
        EXPECT_THROW(ParseKoxArguments({"1", bad, B64("x"), "f", "s"}), std::runtime_error) << bad.toStdString();
        EXPECT_THROW(ParseKoxArguments({"1", B64("x"), bad, "f", "s"}), std::runtime_error) << bad.toStdString();
    }
    // Unpadded Base64 is still Base64.
    const auto p = ParseKoxArguments({"1", "QUJD", "Tm90RGVmaW5lZA", "f", "s"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->UserName, "ABC");
    EXPECT_EQ(p->CorpName, "NotDefined");
}

TEST(AppParams, DerivedNames) {
    TAppParams p;
    p.UserID = "1001";
    p.UserName = QStringLiteral("李四");
    p.MutexHandle = "9";
    p.ProcessID = "2";
    // UserID followed by ProcessID: "1001" and "2" give "10012", the stem of the other names. The
    // share name joins UserID, UserName and MutexHandle with underscores.
    EXPECT_EQ(InstanceEventName(p), "10012");
    EXPECT_EQ(ReadyEventName(p), "1001251C0D2AC-E056-4B7C-8523-46FC5F97B864");
    EXPECT_EQ(TopicWindowText(p), "Topic10012");
    EXPECT_EQ(MainAppWindowText(p), "MainApp10012");
    EXPECT_EQ(GetShareName(p), QStringLiteral("1001_李四_9"));
}

TEST(AppParams, TitleText) {
    struct Case {
        QString corp;
        QString expected;
    } cases[] = {
        {"NotDefined", QStringLiteral(" [ 王五 ]")},
        {"notdefined", QStringLiteral(" [ 王五 ]")},
        {"NOTDEFINED", QStringLiteral(" [ 王五 ]")},
        {QStringLiteral("深圳电子有限公司"), QStringLiteral("深圳电子有限公司 \u2014 [ 王五 ]")},
        {"NotDefined2", QStringLiteral("NotDefined2 \u2014 [ 王五 ]")},
        {"", QStringLiteral(" \u2014 [ 王五 ]")},
    };
    // "NotDefined" in any letter case leaves only the bracketed user name. Any other company,
    // "NotDefined2" and the empty one included, comes before an em dash.
    for (const auto& c : cases) {
        TAppParams p;
        p.UserName = QStringLiteral("王五");
        p.CorpName = c.corp;
        EXPECT_EQ(ApplicationTitleText(p), c.expected) << c.corp.toStdString();
    }
}
