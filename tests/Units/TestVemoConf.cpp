/*
 * Tests TVemoConf, which reads server lists from 13.cfg, 52.cfg and the scrambled vemo.cfg in one
 * folder, and TServerCollection, a named list of entries with a current entry. Each ServerLists
 * test writes its files into a temporary folder, scrambling vemo.cfg with mainclient-sim. It then
 * builds a TVemoConf whose log lines are gathered for checks. Settings() pins every default host,
 * so lists the files leave empty resolve to known values. The cases cover which file wins,
 * defaults, entry parsing with 16-bit ports, origins, command lists, current-entry choice, URL
 * building and the errors that name a list.
 */
#include "Units/VemoConf.h"

#include "TestApp.h"
#include "Units/FileEncrypt.h"
#include "Units/uXmlDoc.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>

using namespace units;

namespace {

// Time allowed for one run of mainclient-sim, in milliseconds.
constexpr int ToolMs = 20000;

// The phrase that mainclient-sim scrambles with: the settings of its folder.
units::TVemoSettings Settings() {
    // Loads the bin folder's settings for their ConfigKeyPhrase. It then overrides every default
    // host and the upload user and password, so EmptyListsTakeTheirDefaults can expect fixed
    // values.
    units::TVemoSettings s = units::LoadVemoSettings(QStringLiteral(KOX_BIN_DIR));
    s.DefaultServerAddress = QStringLiteral("10.0.0.1");
    s.DefaultWebHost = QStringLiteral("www.test");
    s.SiteDomain = QStringLiteral("site.test");
    s.BusinessWebHost = QStringLiteral("b2b.test");
    s.ClientServiceHost = QStringLiteral("client.test");
    s.WcfServiceHost = QStringLiteral("wcf.test");
    s.ClientWebHost = QStringLiteral("miniweb.test");
    s.BlogHost = QStringLiteral("blog.test");
    s.IMHost = QStringLiteral("im.test");
    s.ICManageHost = QStringLiteral("ic.test");
    s.UploadUser = QStringLiteral("uploader");
    s.UploadPassword = QStringLiteral("pw");
    return s;
}

// List("A", x) gives <A>x</A>; Entry gives one self-closing Server element with IP and Port
// attributes.
QString List(const char* name, const QString& entries) {
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), entries);
}

QString Entry(const QString& ip, const QString& port) {
    return QStringLiteral("<Server IP=\"%1\" Port=\"%2\"/>").arg(ip, port);
}

QString Document(const QString& lists) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VemoConfig>%1</VemoConfig>").arg(lists);
}

// A document whose VEMOServers list holds one entry, the host at port 3809. Reading that host back
// through CurServer() tells which file was loaded.
QString Servers(const char* host) { return Document(List("VEMOServers", Entry(QLatin1String(host), "3809"))); }

class ServerLists : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureCoreApp(); }

    void Write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Scrambled as the main client writes it: by mainclient-sim.
    void WriteVemoCfg(const QByteArray& plain, const QString& out) {
        QTemporaryDir scratch;
        const QString plainPath = scratch.filePath(QStringLiteral("plain.xml"));
        QFile f(plainPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plain);
        // Closing flushes the bytes to disk before the tool opens the file.
        f.close();
        testsupport::LineProcess tool;
        tool.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                   {QStringLiteral("--write-vemo-cfg"), plainPath, out});
        // Waits at most ToolMs. A nonzero exit fails the test with the tool's stderr, and scratch
        // is removed only when this function returns, after the tool is done.
        ASSERT_TRUE(tool.WaitFinished(ToolMs));
        ASSERT_EQ(tool.ExitCode(), 0) << tool.StdErr().toStdString();
    }
    QString Log() const { return log.join(QLatin1Char('\n')); }
    // Each call clears the log, so Log() holds only the lines of the latest TVemoConf. The
    // constructor does all the reading and logs through the callback.
    std::unique_ptr<TVemoConf> Load() {
        log.clear();
        return std::make_unique<TVemoConf>(dir.path(), Settings(), [this](const QString& line) { log << line; });
    }

    QTemporaryDir dir;
    QStringList log;
};

}  // namespace

TEST_F(ServerLists, OnlyTheLastFileThatLoadsCounts) {
    const QByteArray bad("<VemoConfig><VEMOServers>");
    const struct {
        const char* name;
        const char* f13;   // nullptr: no such file
        const char* f52;
        const char* vemo;  // plain text, scrambled by the tool; "" an empty file; "raw" bytes not scrambled
        const char* loaded;
        const char* server;
        bool logged;
    } cases[] = {
        {"13 only", "h13", nullptr, nullptr, "13.cfg", "h13", false},
        {"13 and 52", "h13", "h52", nullptr, "52.cfg", "h52", false},
        {"52 and vemo", "h13", "h52", "hvemo", "vemo.cfg", "hvemo", false},
        {"vemo alone", nullptr, nullptr, "hvemo", "vemo.cfg", "hvemo", false},
        {"vemo of zero bytes", nullptr, "h52", "", "52.cfg", "h52", false},
        {"vemo not scrambled", nullptr, "h52", "raw", "", "10.0.0.1", true},
        {"13 malformed stops the loading", "bad", "h52", "hvemo", "", "10.0.0.1", true},
        {"52 malformed", "h13", "bad", nullptr, "", "10.0.0.1", true},
        {"13 nested far too deep", "deep", "h52", nullptr, "", "10.0.0.1", true},
        {"nothing", nullptr, nullptr, nullptr, "", "10.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is shared by all cases, so every file of the previous case is removed first.
        for (const char* f : {"13.cfg", "52.cfg", "vemo.cfg"})
            QFile::remove(dir.filePath(QLatin1String(f)));
        // "deep" gives 100000 nested S elements and "bad" a document cut off after its first list
        // tag. Any other value gives a valid one-entry VEMOServers document for that host.
        const auto content = [&](const char* host) {
            if (qstrcmp(host, "deep") == 0)
                return "<VemoConfig>" + QByteArray("<S>").repeated(100000) + QByteArray("</S>").repeated(100000) +
                       "</VemoConfig>";
            return qstrcmp(host, "bad") == 0 ? bad : Servers(host).toUtf8();
        };
        if (c.f13)
            Write(QStringLiteral("13.cfg"), content(c.f13));
        if (c.f52)
            Write(QStringLiteral("52.cfg"), content(c.f52));
        // A vemo.cfg of zero bytes is passed over, so that case reports 52.cfg with no error.
        // Plain XML written unscrambled fails to read and logs an error; otherwise the tool
        // scrambles the text.
        if (c.vemo && qstrcmp(c.vemo, "") == 0)
            Write(QStringLiteral("vemo.cfg"), QByteArray());
        else if (c.vemo && qstrcmp(c.vemo, "raw") == 0)
            Write(QStringLiteral("vemo.cfg"), Servers("hraw").toUtf8());
        else if (c.vemo)
            WriteVemoCfg(Servers(c.vemo).toUtf8(), dir.filePath(QStringLiteral("vemo.cfg")));
        const auto conf = Load();
        EXPECT_EQ(conf->LoadedFile(), QLatin1String(c.loaded));
        EXPECT_EQ(conf->VemoServerCollection()->CurServer(), QLatin1String(c.server));
        EXPECT_EQ(Log().contains(QStringLiteral("TVemoConf.Create ERROR: ")), c.logged) << Log().toStdString();
    }
}

TEST_F(ServerLists, ScrambledFileOfMainClientSimReadsBackAsItsPlainText) {
    QFile plainFile(QStringLiteral(KOX_SOURCE_DIR "/resources/install/vemo.xml"));
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    const QByteArray plain = plainFile.readAll();
    // Round trip: the tool's scrambling of the installed vemo.xml must descramble with the
    // settings' ConfigKeyPhrase to exactly the same bytes.
    WriteVemoCfg(plain, dir.filePath(QStringLiteral("vemo.cfg")));

    QBuffer stream;
    DescrambleFileToStream(dir.filePath(QStringLiteral("vemo.cfg")), stream, Settings().ConfigKeyPhrase);
    EXPECT_EQ(stream.data(), plain);

    // The expected hosts, user and command names are those in resources/install/vemo.xml; an empty
    // log shows that no list failed.
    const auto conf = Load();
    EXPECT_EQ(conf->LoadedFile(), QStringLiteral("vemo.cfg"));
    EXPECT_EQ(conf->VemoWcfServiceHostCollection()->GetServerURL(), QStringLiteral("http://127.0.0.1:18080"));
    EXPECT_EQ(conf->VemoCustomHeadFtpServerCollection()->CurUser(), QStringLiteral("kezupload"));
    EXPECT_EQ(conf->VemoCommandServerCollection().Keys(), QStringList({"Login", "Message"}));
    EXPECT_TRUE(Log().isEmpty()) << Log().toStdString();

    // Given an input that does not exist, the tool must exit nonzero and create no output file.
    testsupport::LineProcess tool;
    tool.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
               {QStringLiteral("--write-vemo-cfg"), dir.filePath(QStringLiteral("missing.xml")),
                dir.filePath(QStringLiteral("out.cfg"))});
    ASSERT_TRUE(tool.WaitFinished(ToolMs));
    EXPECT_NE(tool.ExitCode(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.cfg"))));
}

TEST_F(ServerLists, EmptyListsTakeTheirDefaults) {
    // One list with an entry of its own keeps it.
    Write(QStringLiteral("52.cfg"),
          Document(List("VEMOWebHost", Entry("own.host", "8080")) + List("VEMOImgHost", QString())).toUtf8());
    const auto conf = Load();
    // VEMOImgHost is present but empty, and it still gets its default of DefaultWebHost at 80, the
    // same as the absent lists. The user lists, VEMOServersBak and the image FTP and HTTP lists
    // have no default and stay empty.
    const struct {
        const char* name;
        TServerCollection* list;
        const char* server;  // nullptr: stays empty
        int port;
        const char* user;
    } cases[] = {
        {"user servers", conf->VemoUserServerCollection(), nullptr, 0, ""},
        {"user backup servers", conf->VemoUserServerBakCollection(), nullptr, 0, ""},
        {"VEMOServers", conf->VemoServerCollection(), "10.0.0.1", 3809, ""},
        {"VEMOServersBak", conf->VemoServerBakCollection(), nullptr, 0, ""},
        {"VEMOMiniWebServers", conf->VemoMiniWebServerCollection(), "miniweb.test", 80, ""},
        {"VEMOBlogServers", conf->VemoBlogServerCollection(), "blog.test", 80, ""},
        {"VEMOImageServers", conf->VemoImageServerCollection(), "10.0.0.1", 5555, ""},
        {"VEMOFileServers", conf->VemoFileServerCollection(), "10.0.0.1", 5556, ""},
        {"VEMOUpdateServers", conf->VemoUpdateServerCollection(), "www.test", 80, ""},
        {"VEMOImgHost", conf->VemoImgHostCollection(), "www.test", 80, ""},
        {"VEMOShopHost", conf->VemoShopHostCollection(), "site.test", 80, ""},
        {"VEMOKoxHost", conf->VemoKoxHostCollection(), "b2b.test", 80, ""},
        {"VEMOICHost", conf->VemoICHostCollection(), "ic.test", 8089, ""},
        {"VEMOWebHost", conf->VemoWebHostCollection(), "own.host", 8080, ""},
        {"VEMOImageFtpServers", conf->VemoImageFtpServerCollection(), nullptr, 0, ""},
        {"VEMOImageHttpServers", conf->VemoImageHttpServerCollection(), nullptr, 0, ""},
        {"VEMOWebService", conf->VemoWebServiceHostCollection(), "client.test", 80, ""},
        {"VEMOWcfService", conf->VemoWcfServiceHostCollection(), "wcf.test", 80, ""},
        {"VEMOCustomHeadFtpServers", conf->VemoCustomHeadFtpServerCollection(), "10.0.0.1", 2121, "uploader"},
        {"VEMOCustomHeadHttpServers", conf->VemoCustomHeadHttpServerCollection(), "10.0.0.1", 95, ""},
        {"VEMOOfflineFileFtpServers", conf->VemoOfflineFileFtpServerCollection(), "10.0.0.1", 2121, "uploader"},
        {"VEMOIMServers", conf->VemoIMServerCollection(), "im.test", 80, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.list, nullptr);
        EXPECT_EQ(c.list->Count(), c.server ? 1 : 0);
        EXPECT_EQ(c.list->CurServer(), QLatin1String(c.server ? c.server : ""));
        EXPECT_EQ(c.list->CurPort(), c.port);
        EXPECT_EQ(c.list->CurUser(), QLatin1String(c.user));
        // Only the two FTP lists with a default carry UploadUser, and the password is expected
        // wherever a user is set.
        EXPECT_EQ(c.list->CurPass(), QLatin1String(*c.user ? "pw" : ""));
    }
    // GetServerURL writes the port except when it is 80: 3809 appears, 80 does not.
    EXPECT_EQ(conf->VemoServerCollection()->GetServerURL(), QStringLiteral("http://10.0.0.1:3809"));
    EXPECT_EQ(conf->VemoKoxHostCollection()->GetServerURL(), QStringLiteral("http://b2b.test"));
    // No command lists are given, and none are made by default.
    EXPECT_EQ(conf->VemoCommandServerCollection().Count(), 0);
}

TEST_F(ServerLists, EntriesAreReadInOrderWithSixteenBitPorts) {
    // Entries may use any element name, here S. The comment node is not an entry, so three entries
    // are read.
    Write(QStringLiteral("13.cfg"),
          Document(List("VEMOImageFtpServers",
                        QStringLiteral("<S IP=\"a\" Port=\"abc\" User=\"u\" Pass=\"p\"/><!-- note -->"
                                       "<S IP=\"b\" Port=\"65617\"/><S Port=\"-1\"/>")) +
                   List("VEMOCommandServers",
                        List("Login", Entry("first", "1")) + List("Login", Entry("second", "2")) +
                            List("Chat", QString())))
              .toUtf8());
    const auto conf = Load();
    const TServerCollection& list = *conf->VemoImageFtpServerCollection();
    ASSERT_EQ(list.Count(), 3);
    // Ports are read as 16-bit: "abc" gives 0, 65617 gives 65617 - 65536 = 81, and -1 gives 65535.
    EXPECT_EQ(list.Items(0).Port, 0);
    EXPECT_EQ(list.Items(0).User, "u");
    EXPECT_EQ(list.Items(0).Pass, "p");
    EXPECT_EQ(list.Items(1).Server, "b");
    EXPECT_EQ(list.Items(1).Port, 81);
    EXPECT_TRUE(list.Items(1).User.isEmpty());
    EXPECT_EQ(list.Items(2).Port, 65535);
    EXPECT_EQ(list.CurServer(), "a");  // entry 0 is current

    // The origins that pages may come from: host and port as the lists give them.
    const QStringList origins = conf->Origins();
    // Port 0 gives the bare host "a", while a nonzero port is joined with a colon, as in "b:81".
    // Entries of the command lists are included too.
    for (const char* origin : {"a", "b:81", "first:1"})
        EXPECT_TRUE(origins.contains(QLatin1String(origin))) << origin;
    EXPECT_FALSE(origins.contains(QStringLiteral("second:2")));  // a list of a name already read
    EXPECT_EQ(origins.count(QStringLiteral("a")), 1);

    const TCommandServers& commands = conf->VemoCommandServerCollection();
    // Keys keep document order and hold each name once: the second Login list is ignored, and the
    // empty Chat list still gets a key with no entries.
    EXPECT_EQ(commands.Keys(), QStringList({"Login", "Chat"}));
    EXPECT_EQ((*commands.ValueOf(QStringLiteral("Login")))->CurServer(), "first");
    EXPECT_EQ((*commands.ValueOf(QStringLiteral("Chat")))->Count(), 0);
}

TEST(ServerCollection, CurrentEntryAndUrl) {
    TServerCollection empty(QStringLiteral("VEMOServers"));
    // On an empty list, RandomServer clears a stale current server and port. SetServer(3) followed
    // by InitServer also leaves it empty.
    empty.SetCurServer(QStringLiteral("stale"));
    empty.RandomServer();
    EXPECT_TRUE(empty.CurServer().isEmpty());
    EXPECT_EQ(empty.CurPort(), 0);
    empty.SetServer(3);
    empty.InitServer();
    EXPECT_TRUE(empty.CurServer().isEmpty());

    TServerCollection three(QStringLiteral("VEMOWebHost"));
    for (const auto& [host, port] : {std::pair{"h0", 80}, std::pair{"h1", 3809}, std::pair{"h2", 8080}})
        three.Add({QLatin1String(host), std::uint16_t(port), QString(), QString()});
    const struct {
        int index;
        const char* url;
    } cases[] = {{1, "http://h1:3809"}, {2, "http://h2:8080"}, {5, "http://h0"}, {3, "http://h0"}, {-1, "http://h0"}};
    for (const auto& c : cases) {
        three.SetServer(c.index);
        EXPECT_EQ(three.GetServerURL(), QLatin1String(c.url)) << c.index;
    }
}

TEST(ServerCollection, RandomChoiceReachesOnlyTheFirstHundred) {
    TServerCollection many(QStringLiteral("VEMOServers"));
    for (int i = 0; i < 150; ++i)
        many.Add({QStringLiteral("h%1").arg(i), 3809, QString(), QString()});
    // A fixed seed makes the 5000 draws repeat on every run. They reach every index from 0 to 99
    // and none from 100 to 149.
    QRandomGenerator generator(12345);
    QSet<int> seen;
    for (int draw = 0; draw < 5000; ++draw) {
        many.RandomServer(generator);
        seen.insert(many.Index());
        // Entry i is named h<i>, so CurServer must follow the drawn index.
        ASSERT_EQ(many.CurServer(), QStringLiteral("h%1").arg(many.Index()));
    }
    EXPECT_EQ(seen.size(), 100);
    EXPECT_LT(*std::max_element(seen.begin(), seen.end()), 100);
}

TEST(ServerCollection, LoadAndReadErrorsNameTheList) {
    const QDomDocument doc = ParseXmlText(QStringLiteral("<R><VEMOWebHost/></R>"));
    try {
        // Given a document, the constructor reads its list at once and throws EServerListError
        // naming the list when the root lacks it.
        TServerCollection list(QStringLiteral("VEMOServers"), &doc);
        FAIL() << "a missing list was read";
    } catch (const EServerListError& e) {
        EXPECT_STREQ(e.what(), "Read VEMOServers Error!");
    }
    TServerCollection list(QStringLiteral("VEMOWebHost"), &doc);
    EXPECT_EQ(list.Count(), 0);
    try {
        // LoadConf matches list names case-sensitively and puts the requested name in its message.
        list.LoadConf(QStringLiteral("vemowebhost"));  // names are exact
        FAIL() << "a list of another case was read";
    } catch (const EServerListError& e) {
        EXPECT_STREQ(e.what(), "Load vemowebhost Error!");
    }
    const QDomDocument empty = ParseXmlText(QStringLiteral("<R/>"));
    // A root with no children raises nothing, even though VEMOServers is missing, unlike the root
    // above that holds another list.
    EXPECT_NO_THROW(TServerCollection(QStringLiteral("VEMOServers"), &empty));
}
