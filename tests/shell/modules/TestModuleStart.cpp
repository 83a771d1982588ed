// What a module start does, decided from the item: wait, outside link,
// command to the main client, refusal, or a page tab; and what it loads.
#include "shell/modules/uModuleManager.h"
#include "shell/modules/uModuleStart.h"

#include <gtest/gtest.h>

using namespace shell;

// Lets gtest print QString values in failure messages as quoted text. It sits in Qt's namespace so
// that argument-dependent lookup finds it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Every item has the id of product 8, so Rights8 grants it and an empty rights string does not.
std::unique_ptr<TModuleItem> Item(TModuleType kind, const QString& target, const QString& param, int login = 0) {
    auto item = std::make_unique<TModuleItem>();
    item->SetModuleType(kind);
    item->SetModuleID(FormatModuleId(8));
    item->SetTarget(target);
    item->SetParameter(param);
    item->SetLoginType(login);
    return item;
}

const QString Rights8 = QStringLiteral("<Products><I><P>8</P><S>1</S></I></Products>");

// Without initEnv every kind is queued, whatever the rights. Once it is set, browser and main-app
// items skip the rights check, while the other kinds open a tab only with the right, and otherwise
// give NoRight.
TEST(ModuleStart, KindRightAndTheFirstDocumentDecide) {
    struct Case {
        TModuleType kind;
        bool initEnv;
        bool right;
        TStartAction action;
    } cases[] = {
        {mtHTML, false, true, TStartAction::Queue},      {mtBrowser, false, true, TStartAction::Queue},
        {mtMainApp, false, false, TStartAction::Queue},  {mtHTML, true, true, TStartAction::OpenTab},
        {mtPlugin, true, true, TStartAction::OpenTab},   {mtUnkown, true, true, TStartAction::OpenTab},
        {mtHTML, true, false, TStartAction::NoRight},    {mtPlugin, true, false, TStartAction::NoRight},
        // Links and commands need no right.
        {mtBrowser, true, false, TStartAction::OpenBrowser}, {mtMainApp, true, false, TStartAction::CallMainApp},
    };
    for (const Case& c : cases) {
        const auto item = Item(c.kind, QStringLiteral("x"), QString());
        EXPECT_EQ(ModuleStartAction(*item, c.initEnv, c.right ? Rights8 : QString()), c.action)
            << int(c.kind) << c.initEnv << c.right;
    }
    // A temporary item is always granted.
    TTempModuleItem temp;
    temp.SetModuleType(mtHTML);
    EXPECT_EQ(ModuleStartAction(temp, true, QString()), TStartAction::OpenTab);
}

// Login types 0 and 2 pass through unchanged as modes, and every other value, 7 and -1 included,
// gives mode 1. The parameter is appended to the target as it is.
TEST(ModuleStart, TheLoginTypeChoosesHowALinkGoesOut) {
    struct Case {
        int login;
        int mode;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 1}, {-1, 1}};
    for (const Case& c : cases) {
        const auto item = Item(mtBrowser, QStringLiteral("http://h:8080/bbs/index.php"), QStringLiteral("?tid=5"), c.login);
        const TBrowserLink link = BrowserModuleLink(*item);
        EXPECT_EQ(link.Mode, c.mode) << c.login;
        EXPECT_EQ(link.Url, QStringLiteral("http://h:8080/bbs/index.php?tid=5"));
        EXPECT_FALSE(link.ParameterRefused);
    }
}

TEST(ModuleStart, AParameterNeverMovesALinkToAnotherPlace) {
    struct Case {
        const char* target;
        const char* param;
        const char* url;
        bool refused;
    } cases[] = {
        {"http://a.example", "/x?y=1", "http://a.example/x?y=1", false},
        {"http://a.example/p", "&b=2", "http://a.example/p&b=2", false},
        {"http://a.example", ".evil.example/", "http://a.example", true},
        {"http://a.example", ":81/", "http://a.example", true},
        {"http://a.example", "@evil.example", "http://a.example", true},
        {"http://a.example/p", "?next=http://evil.example/", "http://a.example/p?next=http://evil.example/", false},
        {"list.aspx", "?id=3", "list.aspx?id=3", false},
        // The platform's splitter and a browser read these two differently:
        // a.example to one, evil.example to the other.
        {"http://a.example", "\\@evil.example/", "http://a.example", true},
        {"http://a.example", "#@evil.example?x", "http://a.example", true},
    };
    for (const Case& c : cases) {
        // Set to the opposite of the expected result, so the check shows the function writes the
        // flag in both directions.
        bool refused = !c.refused;
        EXPECT_EQ(AppendModuleParameter(QLatin1String(c.target), QLatin1String(c.param), &refused), QLatin1String(c.url))
            << c.target << c.param;
        EXPECT_EQ(refused, c.refused) << c.target << c.param;
    }
}

// A parameter that reads as a positive integer, with leading blanks allowed, is not appended. 0, a
// negative number, text, a query or an empty string is appended unchanged.
TEST(ModuleStart, AWebTabLoadsTheParameterOnlyWhenItIsNoProductNumber) {
    struct Case {
        const char* param;
        const char* page;
    } cases[] = {
        {"12", "http://h/p.aspx"},     {"1", "http://h/p.aspx"},       {" 5", "http://h/p.aspx"},
        {"abc", "http://h/p.aspxabc"}, {"0", "http://h/p.aspx0"},      {"-3", "http://h/p.aspx-3"},
        {"", "http://h/p.aspx"},       {"?a=1", "http://h/p.aspx?a=1"}, {"$A", "http://h/p.aspx$A"},
    };
    for (const Case& c : cases) {
        const auto item = Item(mtHTML, QStringLiteral("http://h/p.aspx"), QLatin1String(c.param));
        EXPECT_EQ(HTMLPageTarget(*item), QLatin1String(c.page)) << c.param;
    }
}

}  // namespace
