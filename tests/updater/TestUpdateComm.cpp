/*
 * Tests for reading an update description with TUpdateFileVersion, for the name check
 * LocalRelativePath, for OrdinalGreater, and for TVersionCompare, which picks the files to fetch.
 * Each description is written into a temporary folder and loaded from there. The tests cover UTF-8
 * and GBK input, namespace prefixes, refusal with a reason in LastError, a memory bound measured
 * in a child process, reloading and server reordering. A refused load leaves no servers or files
 * behind. Comparison picks files by version when both lists load, and by the MD5 digest of the
 * installed file when the installed list is absent or broken.
 */
#include "updater/uUpdateComm.h"
#include "updater/uXmlGuard.h"

#include "TestApp.h"
#include "UpdaterFixtures.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace updater;
using namespace updatertest;

namespace {

// Write puts the bytes into this test's own temporary folder and returns the full path for
// LoadFromFile.
class Description : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = FDir.filePath(name);
        WriteFile(path, bytes);
        return path;
    }
    QTemporaryDir FDir;
};

// Entries inside UpdateServer and UpdateFiles are taken whatever their element name (Server1,
// Backup, F, G), and proto is kept as written. A size with blanks around it (" 7 ") gives 7.
// Indexes out of range, both 2 and -1, give nullptr.
TEST_F(Description, ReadsEveryPartInDocumentOrder) {
    const QString file = Write(QStringLiteral("VersionList.xml"), QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Root>
  <Setting Silence="1" ForceUpdate="1" Caller="Vemo"/>
  <Describe>修复若干问题</Describe><Title>新版本</Title><Ver>3.1.0</Ver>
  <Actions><FILE Name="\svc" OperateType="INSTALL"/></Actions>
  <UpdateServer>
    <Server1 proto="http" url="http://a.example"/>
    <Backup proto="HTTP" url="http://b.example"/>
  </UpdateServer>
  <UpdateFiles>
    <F fname="/up/Kox.z" sname="\Kox" code="ABC" ver="1.2" size="1234"/>
    <G fname="/up/skin.z" sname="Skin\a.png" code="DEF" ver="" size=" 7 "/>
  </UpdateFiles>
</Root>)"));
    TUpdateFileVersion v;
    ASSERT_TRUE(v.LoadFromFile(file)) << v.LastError().toStdString();
    EXPECT_TRUE(v.Loaded());
    EXPECT_TRUE(v.IsSilence());
    EXPECT_TRUE(v.IsForceUpdate());
    EXPECT_EQ(v.Caller(), QStringLiteral("Vemo"));
    EXPECT_EQ(v.Desc(), QStringLiteral("修复若干问题"));
    EXPECT_EQ(v.Title(), QStringLiteral("新版本"));
    EXPECT_EQ(v.Version(), QStringLiteral("3.1.0"));
    EXPECT_EQ(v.Actions().firstChildElement().attribute(QStringLiteral("Name")), QStringLiteral("\\svc"));
    ASSERT_EQ(v.ServerCount(), 2);
    EXPECT_EQ(v.GetServerInfo(0)->Host, QStringLiteral("http://a.example"));
    EXPECT_EQ(v.GetServerInfo(1)->ProtocolType, QStringLiteral("HTTP"));
    ASSERT_EQ(v.FileCount(), 2);
    const TUpdateFileInfo* f = v.GetFileInfo(0);
    EXPECT_EQ(f->RemoteName, QStringLiteral("/up/Kox.z"));
    EXPECT_EQ(f->LocalName, QStringLiteral("\\Kox"));
    EXPECT_EQ(f->MD5Str, QStringLiteral("ABC"));
    EXPECT_EQ(f->Version, QStringLiteral("1.2"));
    EXPECT_EQ(f->Size, 1234);
    EXPECT_EQ(v.GetFileInfo(1)->Size, 7);
    EXPECT_EQ(v.GetFileInfo(2), nullptr);
    EXPECT_EQ(v.GetFileInfo(-1), nullptr);
    EXPECT_EQ(v.GetServerInfo(2), nullptr);
}

// A description written by another program: Python's ElementTree, in GBK
// with its own declaration, CR LF line ends and a default namespace.
TEST_F(Description, ReadsADescriptionWrittenByAnotherProgram) {
    const QString file = FDir.filePath(QStringLiteral("VersionList.xml"));
    const char* script = R"(
import sys, xml.etree.ElementTree as ET
ns = "urn:pimbo:update"
ET.register_namespace("", ns)
root = ET.Element("{%s}VersionList" % ns)
ET.SubElement(root, "{%s}Setting" % ns, Silence="1")
ET.SubElement(root, "{%s}Title" % ns).text = "芯片平台新版本"
servers = ET.SubElement(root, "{%s}UpdateServer" % ns)
ET.SubElement(servers, "{%s}Server" % ns, proto="http", url="http://127.0.0.1:8080")
files = ET.SubElement(root, "{%s}UpdateFiles" % ns)
ET.SubElement(files, "{%s}File" % ns, fname="/u/皮肤.z", sname="\\皮肤\\按钮.png", code="AB", ver="1.2", size="99")
data = ET.tostring(root, encoding="gb2312", xml_declaration=True).replace(b"><", b">\r\n<")
open(sys.argv[1], "wb").write(data)
)";
    QProcess python;
    // The script takes the output path as its first argument.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    ASSERT_TRUE(python.waitForStarted(testsupport::EventWaitMs)) << "python3 did not start (scripts/install-deps installs it)";
    ASSERT_TRUE(python.waitForFinished(10000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The declaration shows that the file really declares gb2312 in single quotes, so the reader
    // has to honour a non-UTF-8 declaration.
    ASSERT_TRUE(ReadFile(file).startsWith("<?xml version='1.0' encoding='gb2312'?>"));

    TUpdateFileVersion v;
    ASSERT_TRUE(v.LoadFromFile(file)) << v.LastError().toStdString();
    EXPECT_TRUE(v.IsSilence());
    EXPECT_EQ(v.Title(), QStringLiteral("芯片平台新版本"));
    ASSERT_EQ(v.ServerCount(), 1);
    EXPECT_EQ(v.GetServerInfo(0)->Host, QStringLiteral("http://127.0.0.1:8080"));
    ASSERT_EQ(v.FileCount(), 1);
    EXPECT_EQ(v.GetFileInfo(0)->RemoteName, QStringLiteral("/u/皮肤.z"));
    EXPECT_EQ(v.GetFileInfo(0)->LocalName, QStringLiteral("\\皮肤\\按钮.png"));
    // The name turns into a relative path: the leading backslash goes and the other backslashes
    // become slashes.
    EXPECT_EQ(LocalRelativePath(v.GetFileInfo(0)->LocalName).value_or(QString()), QStringLiteral("皮肤/按钮.png"));
    // The CR LF line ends are still in the file, so the load above read them.
    EXPECT_TRUE(ReadFile(file).contains("\r\n<File"));
    EXPECT_EQ(v.GetFileInfo(0)->Size, 99);
}

// Only the exact text "1" turns Silence on. "true", " 1" with a leading blank, a missing attribute
// and a missing Setting element all leave it off. ForceUpdate, never given here, stays off.
TEST_F(Description, FlagsAreOnOnlyForExactlyOne) {
    const struct {
        const char* setting;
        bool silent;
    } cases[] = {
        {"<Setting Silence=\"1\"/>", true},
        {"<Setting Silence=\"true\"/>", false},
        {"<Setting Silence=\" 1\"/>", false},
        {"<Setting/>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        TUpdateFileVersion v;
        ASSERT_TRUE(v.LoadFromFile(Write(QStringLiteral("v.xml"), VersionList(FileEntry("a", "1"), c.setting))));
        EXPECT_EQ(v.IsSilence(), c.silent) << c.setting;
        EXPECT_FALSE(v.IsForceUpdate());
    }
}

// Broken descriptions are refused whole, with a reason for the log.
TEST_F(Description, RefusesBrokenDescriptions) {
    // A size must be a non-negative decimal that fits in 32 bits; 4294967296 is one above the
    // largest. A single bad name refuses the whole file even beside a good entry. 300 nested
    // elements pass the depth limit. Every refusal leaves Loaded false with no files and names its
    // reason in LastError.
    const struct {
        const char* what;
        QByteArray xml;
        const char* reason;
    } cases[] = {
        {"malformed", "<VersionList><UpdateServer></VersionList>", "XML error"},
        {"no servers", "<V><UpdateFiles/></V>", "UpdateServer"},
        {"no files", "<V><UpdateServer/></V>", "UpdateFiles"},
        {"size text", VersionList(FileEntry("a", "1", "00", "abc")), "not a byte count"},
        {"negative size", VersionList(FileEntry("a", "1", "00", "-5")), "not a byte count"},
        {"size over 32 bits", VersionList(FileEntry("a", "1", "00", "4294967296")), "not a byte count"},
        {"parent folder", VersionList(FileEntry("a", "1") + FileEntry("..\\..\\etc\\x", "1")), "leaves"},
        {"absolute", VersionList(FileEntry("//etc/passwd", "1")), "absolute"},
        {"drive", VersionList(FileEntry("C:\\x", "1")), "drive"},
        {"empty name", VersionList(FileEntry("", "1")), "names no file"},
        {"too deep", QByteArray(300, '<').replace('<', "<a>"), "deeper"},
    };
    for (const auto& c : cases) {
        TUpdateFileVersion v;
        EXPECT_FALSE(v.LoadFromFile(Write(QStringLiteral("bad.xml"), c.xml))) << c.what;
        EXPECT_FALSE(v.Loaded()) << c.what;
        EXPECT_EQ(v.FileCount(), 0) << c.what;
        EXPECT_TRUE(v.LastError().contains(QLatin1String(c.reason))) << c.what << ": " << v.LastError().toStdString();
    }
    // A file that does not exist is refused as well.
    TUpdateFileVersion missing;
    EXPECT_FALSE(missing.LoadFromFile(FDir.filePath(QStringLiteral("none.xml"))));
}

// Parts of a description are told by local name and the root's namespace,
// whatever the prefix and whatever stands between them; elements of another
// namespace, later lists and the insides of entries are not read.
TEST_F(Description, ReadsByLocalNameAndNamespace) {
    // The x:Ver element is ignored. The text of d:Ver joins the CDATA "3." and the character
    // reference into "3.1", and the comment is skipped. Attributes count only without a prefix, so
    // x:Silence and x:sname are ignored. Only the first d:UpdateFiles is read, and neither an
    // entry nested inside an entry nor an x:File is taken. Entities decode: "b&amp;c" gives "b&c"
    // and "&#55;" gives 7.
    const QString file = Write(QStringLiteral("ns.xml"), QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- written by a tool -->
<d:VersionList xmlns:d="urn:pimbo:update" xmlns:x="urn:other">
  <x:Ver>9.9</x:Ver>
  <d:Ver><![CDATA[3.]]>&#x31;<!-- minor --></d:Ver>
  <x:UpdateFiles><x:File fname="/x" sname=".." size="1"/></x:UpdateFiles>
  <d:Setting x:Silence="0" Silence="1"/>
  <d:UpdateServer><?note servers?><d:S proto="http" url="http://a"/><x:S proto="ftp" url="http://x"/></d:UpdateServer>
  <d:UpdateFiles>
    <!-- first -->
    <d:File fname="/a.z" x:sname="..\..\evil" sname="\a" code="AA" ver="1" size=" 5 "><d:File sname=".." size="1"/></d:File>
    <x:File sname=".." size="1"/>
    <d:Other
        fname='/b.z'   sname="b&amp;c" size="&#55;"/>
  </d:UpdateFiles>
  <d:UpdateFiles><d:File sname=".." size="1"/></d:UpdateFiles>
  <d:Actions><!-- none yet --><d:FILE Name="\svc" OperateType="INSTALL"/></d:Actions>
</d:VersionList>
<!-- end -->
)"));
    TUpdateFileVersion v;
    ASSERT_TRUE(v.LoadFromFile(file)) << v.LastError().toStdString();
    EXPECT_EQ(v.Version(), QStringLiteral("3.1"));
    EXPECT_TRUE(v.IsSilence());
    ASSERT_EQ(v.ServerCount(), 1);
    EXPECT_EQ(v.GetServerInfo(0)->Host, QStringLiteral("http://a"));
    ASSERT_EQ(v.FileCount(), 2);
    EXPECT_EQ(v.GetFileInfo(0)->RemoteName, QStringLiteral("/a.z"));
    EXPECT_EQ(v.GetFileInfo(0)->LocalName, QStringLiteral("\\a"));
    EXPECT_EQ(v.GetFileInfo(0)->MD5Str, QStringLiteral("AA"));
    EXPECT_EQ(v.GetFileInfo(0)->Version, QStringLiteral("1"));
    EXPECT_EQ(v.GetFileInfo(0)->Size, 5);
    EXPECT_EQ(v.GetFileInfo(1)->RemoteName, QStringLiteral("/b.z"));
    EXPECT_EQ(v.GetFileInfo(1)->LocalName, QStringLiteral("b&c"));
    EXPECT_EQ(v.GetFileInfo(1)->Size, 7);
    EXPECT_EQ(v.Actions().firstChildElement().attribute(QStringLiteral("Name")), QStringLiteral("\\svc"));

    // The root's namespace is the description's: parts in no namespace
    // below a root in one are not its parts.
    TUpdateFileVersion foreign;
    // UpdateServer without a prefix is in no namespace, while the root is in urn:d. So no server
    // list is found and the reason names UpdateServer.
    EXPECT_FALSE(foreign.LoadFromFile(Write(QStringLiteral("foreign.xml"),
                                            "<d:V xmlns:d=\"urn:d\"><UpdateServer/><d:UpdateFiles/></d:V>")));
    EXPECT_TRUE(foreign.LastError().contains(QLatin1String("UpdateServer"))) << foreign.LastError().toStdString();
}

// The lists are read as they stream past, yet a fault anywhere, also after
// them or inside what is not read, refuses the description as before.
TEST_F(Description, RefusesAFaultAnywhereInTheDocument) {
    const QByteArray good = VersionList(FileEntry("a", "1"));
    QByteArray deepInside = good;
    // 300 nested elements placed after the lists, inside the root, sit in a part that is never
    // read but still breaks the depth limit.
    deepInside.replace("</VersionList>", QByteArray(300, '<').replace('<', "<x>") + "</VersionList>");
    const struct {
        const char* what;
        QByteArray xml;
        const char* reason;
    } cases[] = {
        {"content after the root", good + "<extra/>", "XML error"},
        {"text after the root", good + "x", "XML error"},
        {"unclosed comment after the root", good + "<!-- x", "XML error"},
        {"mismatch in an unread part", QByteArray(good).replace("<Ver>", "<Other><b></Other><Ver>"), "XML error"},
        {"undeclared entity in an entry", VersionList("<File sname=\"a&x;\" size=\"1\"/>"), "XML error"},
        {"undeclared prefix in an entry", VersionList("<p:File sname=\"a\" size=\"1\"/>"), "XML error"},
        {"attribute given twice", VersionList("<File sname=\"a\" sname=\"b\" size=\"1\"/>"), "XML error"},
        {"deep in an unread part", deepInside, "deeper"},
        {"document type", QByteArray("<!DOCTYPE V>") + QByteArray(good).replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", ""),
         "document type"},
    };
    for (const auto& c : cases) {
        TUpdateFileVersion v;
        EXPECT_FALSE(v.LoadFromFile(Write(QStringLiteral("bad.xml"), c.xml))) << c.what;
        EXPECT_EQ(v.FileCount(), 0) << c.what;
        EXPECT_TRUE(v.LastError().contains(QLatin1String(c.reason))) << c.what << ": " << v.LastError().toStdString();
    }
}

// A description of 64 MiB, as many entries as fit, loads in a process of
// its own within a bounded memory: its entries are kept, not a DOM of the
// whole file, nor the file or its decoded text. What stays is the entries
// themselves, some 150 bytes each for the shortest ones.
TEST_F(Description, ALargestDescriptionLoadsWithinABoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory hides the peak";
#endif
    // The peak bound is eight times the file size, counted in KiB: 8 × 64 MiB / 1024 = 524288 KiB,
    // which is 512 MiB.
    constexpr qint64 kBytes = 64 * 1024 * 1024;
    constexpr long kPeakLimitKb = 8 * kBytes / 1024;
    const QByteArray head = VersionList("");
    const qsizetype tailAt = head.indexOf("</UpdateFiles>");
    QByteArray xml = head.left(tailAt);
    int entries = 0;
    for (;; ++entries) {
        // Base-36 counters give short unique names, so more entries fit in the 64 MiB.
        const QByteArray entry = "<f sname=\"" + QByteArray::number(entries, 36) + "\" size=\"1\"/>\n";
        // The tail of the template is counted too, so the finished file never passes kBytes.
        if (xml.size() + entry.size() + (head.size() - tailAt) > kBytes)
            break;
        xml += entry;
    }
    xml += head.mid(tailAt);
    // Over two million entries means each averages about thirty bytes, so the file really is made
    // of the shortest entries.
    ASSERT_GT(entries, 2000000);
    const QString file = Write(QStringLiteral("large.xml"), xml);
    // The 64 MiB buffer is released before the child runs.
    xml.clear();
    xml.squeeze();

    QProcess child;
    // The child loads the file and prints two lines: "files N" with the entry count and "peak K"
    // with its peak memory in KiB.
    child.start(QStringLiteral(KOX_TEST_FIXTURES "/updater-test-large-install"), {QStringLiteral("--load-description"), file});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAllStandardOutput();
    ASSERT_EQ(child.exitCode(), 0) << out.constData() << child.readAllStandardError().constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << out.constData();
    EXPECT_EQ(lines[0], "files " + QByteArray::number(entries));
    ASSERT_TRUE(lines[1].startsWith("peak ")) << out.constData();
    EXPECT_LT(lines[1].mid(5).toLong(), kPeakLimitKb);
}

// A second load replaces both the file list and the server list instead of adding to them.
TEST_F(Description, ReloadReplacesBothLists) {
    TUpdateFileVersion v;
    ASSERT_TRUE(v.LoadFromFile(Write(QStringLiteral("a.xml"), VersionList(FileEntry("a", "1") + FileEntry("b", "1")))));
    ASSERT_EQ(v.FileCount(), 2);
    ASSERT_TRUE(v.LoadFromFile(Write(QStringLiteral("b.xml"), VersionList(FileEntry("c", "1")))));
    EXPECT_EQ(v.FileCount(), 1);
    EXPECT_EQ(v.ServerCount(), 1);
    EXPECT_EQ(v.GetFileInfo(0)->LocalName, QStringLiteral("c"));
    // A refused reload leaves nothing of the earlier one.
    EXPECT_FALSE(v.LoadFromFile(Write(QStringLiteral("c.xml"), "<x/>")));
    EXPECT_EQ(v.FileCount(), 0);
    EXPECT_EQ(v.ServerCount(), 0);
}

// Server i moves to the front and the others keep their order: index 2 on ABC gives CAB. Indexes 3
// and -1 are out of range and change nothing. Each case loads afresh, so the orders do not build
// on each other.
TEST_F(Description, MovesAServerToTheFront) {
    QByteArray xml = VersionList(FileEntry("a", "1"));
    xml.replace("<S proto=\"http\" url=\"http://127.0.0.1:1\"/>",
                "<S proto=\"http\" url=\"A\"/><S proto=\"http\" url=\"B\"/><S proto=\"http\" url=\"C\"/>");
    const QString file = Write(QStringLiteral("s.xml"), xml);
    const struct {
        int index;
        const char* order;
    } cases[] = {{2, "CAB"}, {1, "BAC"}, {0, "ABC"}, {3, "ABC"}, {-1, "ABC"}};
    for (const auto& c : cases) {
        TUpdateFileVersion v;
        ASSERT_TRUE(v.LoadFromFile(file));
        v.SetServerOrderToFirst(c.index);
        QString order;
        for (int i = 0; i < v.ServerCount(); ++i)
            order += v.GetServerInfo(i)->Host;
        EXPECT_EQ(order, QLatin1String(c.order)) << c.index;
    }
}

// Names may lead with either separator. Doubled separators, "." parts and a trailing separator
// fold away. UNC, absolute and drive forms are refused, as are names that climb out with "..",
// empty names and names that fold to nothing. "a..b" is an ordinary name.
TEST(LocalRelativePath, KeepsNamesInsideTheFolder) {
    const struct {
        const char* name;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"\\Kox", "Kox"},
        {"Skin\\a.png", "Skin/a.png"},
        {"\\Skin\\sub\\b.png", "Skin/sub/b.png"},
        {"a..b", "a..b"},
        // "/" leads as "\" does; doubled separators and "." parts fold away.
        {"/skin/a.png", "skin/a.png"},
        {"\\skin//a.png", "skin/a.png"},
        {"a\\\\b", "a/b"},
        {"a\\.\\b", "a/b"},
        {".\\Kox", "Kox"},
        {"skin\\", "skin"},
        {"\\\\server\\x", nullptr},
        {"//etc/passwd", nullptr},
        {"..", nullptr},
        {"a\\..\\..\\b", nullptr},
        {"a/../b", nullptr},
        {"c:x", nullptr},
        {"\\c:\\x", nullptr},
        {"", nullptr},
        {"\\", nullptr},
        {"\\.\\", nullptr},
    };
    for (const auto& c : cases) {
        QString error;
        const std::optional<QString> path = LocalRelativePath(QString::fromUtf8(c.name), &error);
        if (c.path) {
            ASSERT_TRUE(path.has_value()) << c.name;
            EXPECT_EQ(*path, QLatin1String(c.path)) << c.name;
        } else {
            EXPECT_FALSE(path.has_value()) << c.name << " gave " << path.value_or(QString()).toStdString();
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
    // A name with an embedded NUL character is refused.
    EXPECT_FALSE(LocalRelativePath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")).has_value());
}


// Strings are compared code unit by code unit, not as numbers. So "2.9" beats "2.10" because '9'
// is above '1'. Of two strings that agree as far as the shorter one goes, the longer one is
// greater. 'a' (0x61) beats 'B' (0x42).
TEST(OrdinalGreater, ComparesCodeUnitsInOrder) {
    const struct {
        const char* a;
        const char* b;
        bool greater;
    } cases[] = {
        {"2.9", "2.10", true}, {"2.10", "2.9", false}, {"1.1", "", true},   {"", "", false},
        {"", "1", false},      {"1.0", "1.0", false},  {"1.0.1", "1.0", true}, {"a", "B", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrdinalGreater(QLatin1String(c.a), QLatin1String(c.b)), c.greater) << c.a << " vs " << c.b;
}

// The program folder ends in a slash, and Fetched lists the local names chosen for download in
// their order.
class Comparison : public Description {
protected:
    void SetUp() override {
        FApp = FDir.filePath(QStringLiteral("app/"));
        QDir().mkpath(FApp);
        FCompare.SetAppPath(FApp);
    }
    QStringList Fetched() {
        QStringList names;
        for (int i = 0; i < FCompare.UpdateFileCount(); ++i)
            names << FCompare.GetUpdateFile(i)->LocalName;
        return names;
    }
    QString FApp;
    TVersionCompare FCompare;
};

// "c" is fetched because its first local entry is 2.9 and "3" is ordinally greater. The later "9"
// is ignored.
TEST_F(Comparison, ByVersionWhenBothListsLoad) {
    const QString remote = Write(QStringLiteral("remote.xml"),
                                 VersionList(FileEntry("new", "1") + FileEntry("a", "1.10") + FileEntry("b", "2") +
                                             FileEntry("c", "3") + FileEntry("\\Skin\\a.png", "1")));
    const QString local = Write(QStringLiteral("local.xml"),
                                VersionList(FileEntry("a", "1.9") + FileEntry("b", "2") + FileEntry("c", "2.9") +
                                            FileEntry("c", "9") + FileEntry("\\skin\\a.png", "1")));
    ASSERT_TRUE(FCompare.LoadVersion(remote, local));
    ASSERT_TRUE(FCompare.Compare());
    // No entry: fetched. 1.10 < 1.9 ordinally; equal: kept. The first
    // entry of a name counts. Names differ in case: another file.
    EXPECT_EQ(Fetched(), (QStringList{"new", "c", "\\Skin\\a.png"}));
}

// "same" and "Skin\same" match by digest and are kept. "changed" differs, and "missing" has no
// installed file. The same result holds whether the installed list is absent or broken, and
// LoadVersion still returns true in both cases.
TEST_F(Comparison, ByContentWithoutAnInstalledList) {
    const QByteArray content = "installed bytes";
    WriteFile(FApp + "same", content);
    WriteFile(FApp + "Skin/same", content);
    WriteFile(FApp + "changed", "other bytes");
    WriteFile(FApp + "lower", content);
    const QString upper = Md5Hex(content);
    const QString remote = Write(QStringLiteral("remote.xml"),
                                 VersionList(FileEntry("\\same", "1", upper) + FileEntry("Skin\\same", "1", upper) +
                                             FileEntry("changed", "1", upper) + FileEntry("missing", "1", upper) +
                                             FileEntry("lower", "1", upper.toLower())));
    for (const QString& local : {FDir.filePath(QStringLiteral("absent.xml")),
                                 Write(QStringLiteral("corrupt.xml"), "<VersionList><UpdateFiles>")}) {
        ASSERT_TRUE(FCompare.LoadVersion(remote, local));
        ASSERT_TRUE(FCompare.Compare());
        // A lower-case digest never matches the upper-case print.
        EXPECT_EQ(Fetched(), (QStringList{"changed", "missing", "lower"})) << local.toStdString();
    }
}

// Compare fails before any load. LoadVersion fails for a remote description that does not exist
// and for one that is refused for its ".." name, and Compare then still fails with no files
// chosen.
TEST_F(Comparison, FailsWithoutARemoteDescription) {
    EXPECT_FALSE(FCompare.Compare());
    EXPECT_FALSE(FCompare.LoadVersion(FDir.filePath(QStringLiteral("none.xml")), QString()));
    EXPECT_FALSE(FCompare.Compare());
    EXPECT_FALSE(FCompare.LoadVersion(Write(QStringLiteral("bad.xml"), VersionList(FileEntry("..", "1"))), QString()));
    EXPECT_FALSE(FCompare.Compare());
    EXPECT_EQ(FCompare.UpdateFileCount(), 0);
}

}  // namespace
