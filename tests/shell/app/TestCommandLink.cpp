// The command link of the start-up window: the hand-over file of the rights
// command and the base URL that a page's module call is bound to.
#include "TestApp.h"
#include "platform/Ansi.h"
#include "shell/app/uPreMain.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace shell;

// Lets gtest print a failing QString as quoted text; it is declared in Qt's namespace so that
// argument-dependent lookup finds it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The merged URL keeps the path and query of the URL but takes the protocol, host and port of the
// page. A default port (80, 443, 21) is dropped, while the protocol's letter case is kept.
TEST(MergeBaseUrl, TakesProtocolHostAndPortFromTheCallingPage) {
    struct Case {
        const char* base;
        const char* url;
        const char* merged;
    } cases[] = {
        {"http://H:8080/kox/a.aspx", "list.aspx", "http://H:8080/list.aspx"},
        {"http://H:80/kox/a.aspx", "list.aspx", "http://H/list.aspx"},
        {"https://H:443/", "/s/list.aspx?x=1", "https://H/s/list.aspx?x=1"},
        {"ftp://H:21/", "/pub/f.txt", "ftp://H/pub/f.txt"},
        {"HTTP://H:80/", "/a", "HTTP://H/a"},
        // Another host in the URL gives way to the page's; account and fragment are dropped.
        {"http://H:8080/", "http://user:pw@other.example:99/p/q.aspx?a=1#top", "http://H:8080/p/q.aspx?a=1"},
        {"", "list.aspx", "list.aspx"},
        {"about:blank", "list.aspx", "list.aspx"},
        {"no-protocol/page", "list.aspx", "list.aspx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfrmPreMain::MergeBaseUrl(QLatin1String(c.base), QLatin1String(c.url)), QLatin1String(c.merged))
            << c.base << " " << c.url;
    EXPECT_THROW(TfrmPreMain::MergeBaseUrl(QStringLiteral("http://"), QStringLiteral("list.aspx")), std::invalid_argument);
}

class HandOverFile : public ::testing::Test {
protected:
    // Writes the bytes to KOXSet.log in the temporary folder and truncates it first, so every case
    // reuses the same file.
    QString Write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("KOXSet.log"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(HandOverFile, IsReadInTheEncodingOfItsBomElseTheAnsiCodePage) {
    const QString text = QStringLiteral("<Products>\n<I><P>3</P><S>1</S><N>库存上传</N></I>\r\n</Products>");
    // The expectation differs from the input only in line breaks: the lone LF becomes CR LF, and
    // the last line gains one.
    const QString expected = QStringLiteral("<Products>\r\n<I><P>3</P><S>1</S><N>库存上传</N></I>\r\n</Products>\r\n");
    const auto encode = [&](QStringConverter::Encoding e) {
        QStringEncoder encoder(e, QStringEncoder::Flag::WriteBom);
        return QByteArray(encoder(text));
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with BOM", encode(QStringConverter::Utf8)},
        {"UTF-16LE with BOM", encode(QStringConverter::Utf16LE)},
        {"UTF-16BE with BOM", encode(QStringConverter::Utf16BE)},
        {"GBK without BOM", platform::ToAnsi(text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT stops at the first encoding that reads wrong, which SCOPED_TRACE names.
        ASSERT_EQ(ReadHandOverFile(Write(c.bytes)), expected);
    }
    // Line breaks of every kind become CR LF; a break at the end adds no line.
    EXPECT_EQ(ReadHandOverFile(Write("a\rb\nc\r\n\r\nd\n")), QStringLiteral("a\r\nb\r\nc\r\n\r\nd\r\n"));
    // An empty file reads as an empty string, not as an error.
    EXPECT_EQ(ReadHandOverFile(Write("")), QString());
}

TEST_F(HandOverFile, AMissingOrOversizedFileRaises) {
    EXPECT_THROW(ReadHandOverFile(dir.filePath(QStringLiteral("none.log"))), std::runtime_error);
    // One byte past MaxHandOverFileBytes is enough to be refused.
    EXPECT_THROW(ReadHandOverFile(Write(QByteArray(MaxHandOverFileBytes + 1, 'x'))), std::runtime_error);
}

}  // namespace
