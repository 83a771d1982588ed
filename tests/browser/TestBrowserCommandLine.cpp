/*
 * Tests how the browser reads its arguments: after the program path come a flag, the URL, width
 * and height, a title, a close-with-creator value and an optional user triple. Each entry takes
 * effect only when it is present and usable, and missing ones leave defaults. The tests also check
 * the instance and close event names built from the same list, which decide whether two starts
 * count as one browser.
 */
#include "browser/uBrowserCommandLine.h"

#include <gtest/gtest.h>

#include <optional>

using namespace browser;

namespace {

QStringList Args(std::initializer_list<const char*> params) {
    // Argument zero is a program path, as on a real command line; the parser takes the entries
    // after it.
    QStringList args{QStringLiteral("/opt/pimbo/VemoBrowser")};
    for (const char* p : params)
        args << QString::fromUtf8(p);
    return args;
}

TEST(BrowserCommandLine, EntriesApplyOnlyWhenUsable) {
    struct Case {
        std::initializer_list<const char*> params;
        QString url;
        std::optional<int> width, height;
        QString title;
        std::int32_t closeWithCreator;
        bool hasUser;
    };
    // Width and height must be positive whole numbers up to 16384: 0, -5, "640px", "abc" and
    // out-of-range values give nullopt, while " 480 " with blanks is kept. A close value that is
    // not an integer becomes 1, and HasUser needs all three of user id, name and the ninth entry.
    const Case cases[] = {
        {{"1", "http://h/p", "640", "480"}, "http://h/p", 640, 480, "", 0, false},
        {{"1", "u", "0", "-5"}, "u", std::nullopt, std::nullopt, "", 0, false},
        {{"1", "u", "640px", " 480 "}, "u", std::nullopt, 480, "", 0, false},
        {{"1", "u", "abc", "99999999999"}, "u", std::nullopt, std::nullopt, "", 0, false},
        // Larger than any window a page may have: the design size stays.
        {{"1", "u", "16384", "16385"}, "u", 16384, std::nullopt, "", 0, false},
        {{"1", "u", "60000", "2147483647"}, "u", std::nullopt, std::nullopt, "", 0, false},
        {{"1", "u", "10", "20", ""}, "u", 10, 20, "", 0, false},
        {{"1", "u", "10", "20", "报价", "0"}, "u", 10, 20, "报价", 0, false},
        {{"1", "u", "10", "20", "t", "1"}, "u", 10, 20, "t", 1, false},
        {{"1", "u", "10", "20", "t", "x"}, "u", 10, 20, "t", 1, false},
        {{"1", "u", "10", "20", "t", "2"}, "u", 10, 20, "t", 2, false},
        {{"1", "u", "10", "20", "t", "1", "10001", "张三"}, "u", 10, 20, "t", 1, false},
        {{"1", "u", "10", "20", "t", "1", "10001", "张三", "7"}, "u", 10, 20, "t", 1, true},
        // Shorter than the main client ever passes: defaults, no missing entry read.
        {{"1", "u"}, "u", std::nullopt, std::nullopt, "", 0, false},
        {{"1"}, "", std::nullopt, std::nullopt, "", 0, false},
        {{}, "", std::nullopt, std::nullopt, "", 0, false},
    };
    for (const auto& c : cases) {
        const QStringList args = Args(c.params);
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const TBrowserCommandLine line = ParseBrowserCommandLine(args);
        EXPECT_EQ(line.Url, c.url);
        EXPECT_EQ(line.Width, c.width);
        EXPECT_EQ(line.Height, c.height);
        EXPECT_EQ(line.Title, c.title);
        EXPECT_EQ(line.FCloseWithCreator, c.closeWithCreator);
        EXPECT_EQ(line.HasUser, c.hasUser);
        // FParamList keeps the raw entries from the URL on, whether or not they parsed, and is
        // empty when there are fewer than three arguments.
        EXPECT_EQ(line.FParamList, args.mid(2));
    }
}

TEST(BrowserCommandLine, UserTripleIsPlainText) {
    // The user triple is entries seven to nine: flag, id, name and the last as the mutex flag.
    const auto line = ParseBrowserCommandLine(Args({"1", "u", "1", "1", "t", "1", "10001", "张三", "7"}));
    EXPECT_EQ(line.FFlagParam, QStringLiteral("1"));
    EXPECT_EQ(line.FUserID, QStringLiteral("10001"));
    // The name arrives as UTF-8 text and is kept unchanged.
    EXPECT_EQ(line.FUserName, QString::fromUtf8("张三"));  // not Base64 as Kox's
    EXPECT_EQ(line.FMutexFlag, QStringLiteral("7"));
}

TEST(BrowserCommandLine, EventNamesJoinFileNameFlagAndLastParameter) {
    struct Case {
        QStringList args;
        QString name;
    };
    // The name is the file name of argument zero, then argument one, then the last argument: nine
    // entries give "VemoBrowser"+"1"+"7". With only the flag, the flag is also last, giving "11".
    // With no parameters the program path itself is last, and an empty list gives a null name.
    const Case cases[] = {
        {Args({"1", "http://h/a", "1", "1", "t", "1", "10001", "张三", "7"}), QString::fromUtf8("VemoBrowser17")},
        {Args({"3", "http://h/a"}), QStringLiteral("VemoBrowser3http://h/a")},
        {Args({"1"}), QStringLiteral("VemoBrowser11")},
        {{QStringLiteral("/opt/pimbo/VemoBrowser")}, QStringLiteral("VemoBrowser/opt/pimbo/VemoBrowser")},
        {{}, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstanceEventName(c.args), c.name) << c.args.join(QLatin1Char(' ')).toStdString();
    }
    // The close event's name is the instance name with "_Close" appended.
    EXPECT_EQ(CloseEventName(QStringLiteral("VemoBrowser17")), QStringLiteral("VemoBrowser17_Close"));
    // Only the flag and the last parameter count: another page in between shares the event.
    EXPECT_EQ(InstanceEventName(Args({"1", "http://h/a", "1", "1", "t", "0", "10001", "n", "7"})),
              InstanceEventName(Args({"1", "http://h/other", "2", "2", "x", "1", "10002", "m", "7"})));
}

}  // namespace
