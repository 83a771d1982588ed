#pragma once
// The server lists of the program folder ("13.cfg", "52.cfg" and the
// scrambled "vemo.cfg", written by the main client): one collection per
// list, defaults for lists that came out empty, one current entry each.
#include "Units/VemoGlobal.h"
#include "Units/uOrderedDictionary.h"

#include <QDomDocument>
#include <QStringList>
#include <QDomElement>
#include <QRandomGenerator>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace units {

struct TServerInfo {
    QString Server;  // host name or address
    std::uint16_t Port = 0;
    QString User;
    QString Pass;  // never logged
};

// Raised only inside the loading: "Load <name> Error!", "Read <name> Error!".
class EServerListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TServerCollection {
public:
    // An empty list of that name.
    explicit TServerCollection(const QString& name);
    // Reads the list of that name from the document, which must outlive the
    // collection. Throws EServerListError "Read <name> Error!".
    TServerCollection(const QString& name, const QDomDocument* xml);
    // Reads the entries from the element. Throws as above.
    TServerCollection(const QString& name, const QDomElement& element);

    // Nothing when the root has no children; otherwise the entries of the
    // root's first child element of exactly that name. Throws
    // EServerListError "Load <name> Error!" when there is none.
    void LoadConf(const QString& name);
    void LoadConf(const QString& name, const QDomElement& element);

    void Add(TServerInfo info) { FList.push_back(std::move(info)); }
    // Entry 0 current.
    void InitServer();
    // (a random number from 0 to 99) mod Count: only the first 100 entries
    // can be drawn.
    void RandomServer();
    void RandomServer(QRandomGenerator& generator);
    // An index past the end (or below 0) selects entry 0.
    void SetServer(int index);
    // "http://" + server, with ":" + port unless the port is 80.
    QString GetServerURL() const;

    const QString& CurServer() const { return FCurServer; }
    void SetCurServer(const QString& v) { FCurServer = v; }
    std::uint16_t CurPort() const { return FCurPort; }
    void SetCurPort(std::uint16_t v) { FCurPort = v; }
    const QString& CurUser() const { return FCurUser; }
    void SetCurUser(const QString& v) { FCurUser = v; }
    const QString& CurPass() const { return FCurPass; }
    void SetCurPass(const QString& v) { FCurPass = v; }
    int Count() const { return int(FList.size()); }
    const TServerInfo& Items(int index) const { return FList.at(std::size_t(index)); }
    int Index() const { return FIndex; }
    const QString& ConfName() const { return FConfName; }
    const QDomDocument* xml() const { return FXml; }

private:
    void ReadEntries(const QDomElement& element);
    void MakeCurrent(int index);

    int FIndex = 0;
    std::uint16_t FCurPort = 0;
    QString FCurServer;
    std::vector<TServerInfo> FList;
    QString FConfName;
    const QDomDocument* FXml = nullptr;
    QString FCurPass;
    QString FCurUser;
};

using TCommandServers = TOrderedDictionary<std::unique_ptr<TServerCollection>>;

class TVemoConf {
public:
    // Takes one line for the program's log.
    using TLog = std::function<void(const QString& line)>;

    // The lists of that folder (with a trailing separator or without) and
    // the defaults of those settings. Never throws: failures go to log,
    // or to standard error when it is empty.
    TVemoConf(const QString& folder, const TVemoSettings& settings, const TLog& log = {});
    TVemoConf(const TVemoConf&) = delete;
    TVemoConf& operator=(const TVemoConf&) = delete;

    TServerCollection* VemoUserServerCollection() const { return FUserServers.get(); }
    TServerCollection* VemoUserServerBakCollection() const { return FUserServersBak.get(); }
    TServerCollection* VemoServerCollection() const { return List(VEMOServers); }
    TServerCollection* VemoServerBakCollection() const { return List(VEMOServersBak); }
    TServerCollection* VemoImageServerCollection() const { return List(VEMOImageServers); }
    TServerCollection* VemoFileServerCollection() const { return List(VEMOFileServers); }
    TServerCollection* VemoUpdateServerCollection() const { return List(VEMOUpdateServers); }
    TServerCollection* VemoKoxHostCollection() const { return List(VEMOKoxHost); }
    TServerCollection* VemoWebHostCollection() const { return List(VEMOWebHost); }
    TServerCollection* VemoShopHostCollection() const { return List(VEMOShopHost); }
    TServerCollection* VemoImgHostCollection() const { return List(VEMOImgHost); }
    TServerCollection* VemoICHostCollection() const { return List(VEMOICHost); }
    TServerCollection* VemoWebServiceHostCollection() const { return List(VEMOWebService); }
    TServerCollection* VemoImageFtpServerCollection() const { return List(VEMOImageFtpServers); }
    TServerCollection* VemoImageHttpServerCollection() const { return List(VEMOImageHttpServers); }
    TServerCollection* VemoWcfServiceHostCollection() const { return List(VEMOWcfService); }
    TServerCollection* VemoCustomHeadFtpServerCollection() const { return List(VEMOCustomHeadFtpServers); }
    TServerCollection* VemoCustomHeadHttpServerCollection() const { return List(VEMOCustomHeadHttpServers); }
    TServerCollection* VemoOfflineFileFtpServerCollection() const { return List(VEMOOfflineFileFtpServers); }
    TServerCollection* VemoMiniWebServerCollection() const { return List(VEMOMiniWebServers); }
    TServerCollection* VemoBlogServerCollection() const { return List(VEMOBlogServers); }
    TServerCollection* VemoIMServerCollection() const { return List(VEMOIMServers); }
    const TCommandServers& VemoCommandServerCollection() const { return FCommandServers; }

    // The lists read from the document, in the order they were built
    // (without the two user lists and the command lists).
    const std::vector<std::unique_ptr<TServerCollection>>& Lists() const { return FLists; }
    // Every entry of the lists (command lists included) as "host:port", or
    // "host" where the port is 0; each once, in list order.
    QStringList Origins() const;
    // The file whose document counted ("vemo.cfg", "52.cfg", "13.cfg"), or empty.
    const QString& LoadedFile() const { return FLoadedFile; }

private:
    // Indexes into FLists, in the order the lists are built.
    enum TListIndex {
        VEMOServers, VEMOServersBak, VEMOMiniWebServers, VEMOBlogServers, VEMOImageServers, VEMOFileServers,
        VEMOUpdateServers, VEMOImgHost, VEMOShopHost, VEMOKoxHost, VEMOICHost, VEMOWebHost,
        VEMOImageFtpServers, VEMOImageHttpServers, VEMOWebService, VEMOWcfService,
        VEMOCustomHeadFtpServers, VEMOCustomHeadHttpServers, VEMOOfflineFileFtpServers, VEMOIMServers,
        ListCount
    };
    TServerCollection* List(TListIndex i) const { return FLists[std::size_t(i)].get(); }
    void LoadDocument(const QString& folder, const TVemoSettings& settings, const TLog& log);
    std::unique_ptr<TServerCollection> BuildList(const char* name) const;
    void BuildCommandServers();
    void ApplyDefaults(const TVemoSettings& settings);

    QDomDocument FXml;
    std::unique_ptr<TServerCollection> FUserServers;
    std::unique_ptr<TServerCollection> FUserServersBak;
    std::vector<std::unique_ptr<TServerCollection>> FLists;
    TCommandServers FCommandServers;
    QString FLoadedFile;
};

}  // namespace units
