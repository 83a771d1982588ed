/*
 * Builds the program's server lists from an XML document. LoadDocument picks the document from the
 * program folder, and each named list becomes a TServerCollection that reads its entries from it.
 * Lists under the command-servers element are gathered by tag name. Lists left empty then get one
 * entry from the settings, and each list is given a current entry: drawn at random for the main
 * and backup lists, entry 0 for the rest. A collection copies its current entry into its own Cur
 * fields, which the getters return; loading failures are logged or turned into empty lists.
 */
#include "Units/VemoConf.h"

#include "Units/FileEncrypt.h"
#include "Units/uXmlDoc.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>

namespace units {

namespace {

constexpr char IPAttribute[] = "IP";
constexpr char PortAttribute[] = "Port";
constexpr char UserAttribute[] = "User";
constexpr char PassAttribute[] = "Pass";
constexpr char CommandServersElement[] = "VEMOCommandServers";
constexpr char LogPrefix[] = "TVemoConf.Create ERROR: ";
constexpr std::uint16_t HttpPort = 80;
constexpr int RandomServerRange = 100;

// In the order of TVemoConf's list indexes.
constexpr const char* ListNames[] = {
    "VEMOServers", "VEMOServersBak", "VEMOMiniWebServers", "VEMOBlogServers", "VEMOImageServers",
    "VEMOFileServers", "VEMOUpdateServers", "VEMOImgHost", "VEMOShopHost", "VEMOKoxHost", "VEMOICHost",
    "VEMOWebHost", "VEMOImageFtpServers", "VEMOImageHttpServers", "VEMOWebService", "VEMOWcfService",
    "VEMOCustomHeadFtpServers", "VEMOCustomHeadHttpServers", "VEMOOfflineFileFtpServers", "VEMOIMServers",
};

// Files of the program folder, in loading order; a later one replaces the
// document of an earlier one.
constexpr char PlainListFiles[][7] = {"13.cfg", "52.cfg"};
// Loaded after the plain files, so when it exists and parses, its document replaces theirs.
constexpr char ScrambledListFile[] = "vemo.cfg";

QString Message(const std::exception& e) { return QString::fromUtf8(e.what()); }

// An empty log function sends the line to qWarning instead.
void LogLine(const TVemoConf::TLog& log, const QString& line) {
    if (log)
        log(line);
    else
        qWarning().noquote() << line;
}

}  // namespace

TServerCollection::TServerCollection(const QString& name) : FConfName(name) {}

// Any failure while loading, including a missing list, is rethrown as "Read <name> Error!", so the
// "Load" message never leaves the constructor.
TServerCollection::TServerCollection(const QString& name, const QDomDocument* xml) : FConfName(name), FXml(xml) {
    try {
        LoadConf(name);
    } catch (const std::exception&) {
        throw EServerListError(("Read " + name + " Error!").toStdString());
    }
}

TServerCollection::TServerCollection(const QString& name, const QDomElement& element) : FConfName(name) {
    try {
        LoadConf(name, element);
    } catch (const std::exception&) {
        throw EServerListError(("Read " + name + " Error!").toStdString());
    }
}

// Without a document the list keeps its entries and no error is raised.
void TServerCollection::LoadConf(const QString& name) {
    if (!FXml)
        return;
    const QDomElement root = FXml->documentElement();
    if (!root.hasChildNodes())
        return;
    // Cleared before the lookup, so a reload that throws leaves the list empty.
    FList.clear();
    const QDomElement list = ChildElementExact(root, name);
    if (list.isNull())
        throw EServerListError(("Load " + name + " Error!").toStdString());
    ReadEntries(list);
}

// The name is not used; entries come straight from the element, and a null or childless element
// leaves the list unchanged.
void TServerCollection::LoadConf(const QString&, const QDomElement& element) {
    if (element.isNull() || !element.hasChildNodes())
        return;
    FList.clear();
    ReadEntries(element);
}

void TServerCollection::ReadEntries(const QDomElement& element) {
    // Entries are elements; a comment between them is no entry.
    for (const QDomElement& entry : ChildElements(element)) {
        TServerInfo info;
        info.Server = entry.attribute(QLatin1String(IPAttribute));
        // Kept in 16 bits, as the field holds it: 65617 is port 81.
        info.Port = std::uint16_t(StrToIntDef(entry.attribute(QLatin1String(PortAttribute)), 0));
        info.User = entry.attribute(QLatin1String(UserAttribute));
        info.Pass = entry.attribute(QLatin1String(PassAttribute));
        FList.push_back(std::move(info));
    }
}

// Callers pass 0 or an index already reduced below Count; an empty list clears the current fields
// instead.
void TServerCollection::MakeCurrent(int index) {
    if (FList.empty()) {
        FCurServer.clear();
        FCurPort = 0;
        FCurUser.clear();
        FCurPass.clear();
        return;
    }
    const TServerInfo& info = FList[std::size_t(index)];
    FCurServer = info.Server;
    FCurPort = info.Port;
    FCurUser = info.User;
    FCurPass = info.Pass;
}

void TServerCollection::InitServer() {
    FIndex = 0;
    MakeCurrent(0);
}

void TServerCollection::RandomServer() {
    // Seeded from the clock's milliseconds truncated to 32 bits, so two calls in the same
    // millisecond on the same list pick the same entry.
    QRandomGenerator generator{quint32(QDateTime::currentMSecsSinceEpoch())};
    RandomServer(generator);
}

void TServerCollection::RandomServer(QRandomGenerator& generator) {
    // Example: with 3 entries, a draw of 47 selects entry 47 mod 3 = 2.
    const int draw = int(generator.bounded(RandomServerRange));
    FIndex = FList.empty() ? 0 : draw % Count();
    MakeCurrent(FIndex);
}

void TServerCollection::SetServer(int index) {
    // With an empty list Count() - 1 is -1, so every index gives 0. With 3 entries, index 5 or -1
    // also gives 0.
    FIndex = (index < 0 || index > Count() - 1) ? 0 : index;
    MakeCurrent(FIndex);
}

QString TServerCollection::GetServerURL() const {
    QString url = QStringLiteral("http://") + FCurServer;
    if (FCurPort != HttpPort)
        url += QLatin1Char(':') + QString::number(FCurPort);
    return url;
}

TVemoConf::TVemoConf(const QString& folder, const TVemoSettings& settings, const TLog& log) {
    // The document must be loaded before any list is built, since the collections read from FXml.
    LoadDocument(folder, settings, log);
    // The two user lists get only a name and no document, so they stay empty and no current entry
    // is chosen for them here.
    FUserServers = std::make_unique<TServerCollection>(QLatin1String(ListNames[VEMOServers]));
    FUserServersBak = std::make_unique<TServerCollection>(QLatin1String(ListNames[VEMOServersBak]));
    FLists.resize(ListCount);
    // Every list before the IM list is built first; the IM list is built after the command lists.
    for (int i = 0; i < VEMOIMServers; ++i)
        FLists[std::size_t(i)] = BuildList(ListNames[i]);
    BuildCommandServers();
    FLists[VEMOIMServers] = BuildList(ListNames[VEMOIMServers]);
    // Defaults come before the current entries are chosen, so a list filled only by its default
    // still gets that entry as current.
    ApplyDefaults(settings);
    List(VEMOServers)->RandomServer();
    List(VEMOServersBak)->RandomServer();
    // From VEMOMiniWebServers onward, each list starts at entry 0.
    for (int i = VEMOMiniWebServers; i < ListCount; ++i)
        FLists[std::size_t(i)]->InitServer();
    for (const auto& [name, list] : FCommandServers)
        list->InitServer();
}

QStringList TVemoConf::Origins() const {
    QStringList origins;
    // Entries with an empty host are skipped. Two lists both holding host "a" on port 21 add
    // "a:21" only once.
    const auto add = [&origins](const TServerCollection& list) {
        for (int i = 0; i < list.Count(); ++i) {
            const TServerInfo& entry = list.Items(i);
            if (entry.Server.isEmpty())
                continue;
            const QString origin =
                entry.Port ? entry.Server + QLatin1Char(':') + QString::number(entry.Port) : entry.Server;
            if (!origins.contains(origin))
                origins << origin;
        }
    };
    // The two user lists are not in FLists and contribute nothing.
    for (const auto& list : FLists)
        add(*list);
    for (const auto& [name, list] : FCommandServers)
        add(*list);
    return origins;
}

void TVemoConf::LoadDocument(const QString& folder, const TVemoSettings& settings, const TLog& log) {
    const QDir dir(folder);
    // Each plain file that exists replaces the document of the one before, so "52.cfg" wins over
    // "13.cfg".
    for (const char* name : PlainListFiles) {
        const QString path = dir.filePath(QLatin1String(name));
        if (!QFile::exists(path))
            continue;
        try {
            FXml = LoadXmlFile(path);
            FLoadedFile = QLatin1String(name);
        } catch (const std::exception& e) {
            // A list that fails stops the loading; the lists come out empty.
            FXml = QDomDocument();
            FLoadedFile.clear();
            LogLine(log, QLatin1String(LogPrefix) + Message(e));
            return;
        }
    }
    // Reached only when every existing plain file parsed. Its document then replaces theirs if it
    // descrambles to non-empty bytes.
    const QString path = dir.filePath(QLatin1String(ScrambledListFile));
    if (!QFile::exists(path))
        return;
    QBuffer stream;
    try {
        DescrambleFileToStream(path, stream, settings.ConfigKeyPhrase);
    } catch (const std::exception& e) {
        LogLine(log, QLatin1String(LogPrefix) + Message(e));
        // A descrambling failure keeps the document of the plain files.
        return;
    }
    // An empty result also keeps the earlier document.
    if (stream.size() == 0)
        return;
    try {
        FXml = ParseXmlBytes(stream.data());
        FLoadedFile = QLatin1String(ScrambledListFile);
    } catch (const std::exception& e) {
        // A parse failure discards the earlier document as well, so the lists come out empty
        // before the defaults apply.
        FXml = QDomDocument();
        FLoadedFile.clear();
        LogLine(log, QLatin1String(LogPrefix) + QLatin1String(ScrambledListFile) + QStringLiteral(": ") + Message(e));
    }
}

std::unique_ptr<TServerCollection> TVemoConf::BuildList(const char* name) const {
    try {
        // The collection keeps a pointer to FXml, which lives as long as this object and so as
        // long as the list.
        return std::make_unique<TServerCollection>(QLatin1String(name), &FXml);
    } catch (const std::exception&) {
        // A missing list is as good as an empty one; not worth a log line.
        auto empty = std::make_unique<TServerCollection>(QLatin1String(name));
        return empty;
    }
}

void TVemoConf::BuildCommandServers() {
    // Command lists are direct children of this element, each named by its tag.
    const QDomElement commands = ChildElementExact(FXml.documentElement(), QLatin1String(CommandServersElement));
    for (const QDomElement& child : ChildElements(commands)) {
        const QString name = child.tagName();
        if (FCommandServers.ContainsKey(name))
            continue;  // the first list of a name wins
        try {
            FCommandServers.Add(name, std::make_unique<TServerCollection>(name, child));
        } catch (const std::exception&) {
            // A list that fails to read is still registered, empty, under its name.
            FCommandServers.Add(name, std::make_unique<TServerCollection>(name));
        }
    }
}

void TVemoConf::ApplyDefaults(const TVemoSettings& s) {
    // host refers to a settings string, so the table is valid only during this call.
    struct Default {
        TListIndex list;
        const QString& host;
        std::uint16_t port;
        bool account;
    };
    const Default defaults[] = {
        {VEMOServers, s.DefaultServerAddress, MainServerPort, false},
        {VEMOMiniWebServers, s.ClientWebHost, WebHostPort, false},
        {VEMOBlogServers, s.BlogHost, WebHostPort, false},
        {VEMOImageServers, s.DefaultServerAddress, ImageServerPort, false},
        {VEMOFileServers, s.DefaultServerAddress, FileServerPort, false},
        {VEMOUpdateServers, s.DefaultWebHost, WebHostPort, false},
        {VEMOImgHost, s.DefaultWebHost, WebHostPort, false},
        {VEMOShopHost, s.SiteDomain, WebHostPort, false},
        {VEMOKoxHost, s.BusinessWebHost, WebHostPort, false},
        {VEMOICHost, s.ICManageHost, ICHostPort, false},
        {VEMOWebHost, s.DefaultWebHost, WebHostPort, false},
        {VEMOWebService, s.ClientServiceHost, WebHostPort, false},
        {VEMOWcfService, s.WcfServiceHost, WebHostPort, false},
        {VEMOCustomHeadFtpServers, s.DefaultServerAddress, CustomHeadFtpServerPort, true},
        {VEMOCustomHeadHttpServers, s.DefaultServerAddress, CustomHeadHttpServerPort, false},
        {VEMOOfflineFileFtpServers, s.DefaultServerAddress, OfflineFileFtpServerPort, true},
        {VEMOIMServers, s.IMHost, WebHostPort, false},
    };
    // Only lists that are still empty get a default, one entry each. VEMOServersBak and the FTP
    // and HTTP image lists have none.
    for (const Default& d : defaults) {
        TServerCollection* list = List(d.list);
        if (list->Count() > 0)
            continue;
        TServerInfo info;
        info.Server = d.host;
        info.Port = d.port;
        // Only the two FTP lists flagged with an account get the upload user and password.
        if (d.account) {
            info.User = s.UploadUser;
            info.Pass = s.UploadPassword;
        }
        list->Add(std::move(info));
    }
}

}  // namespace units
