#pragma once
// The platform's built-in addresses. Ports and paths are fixed; the hosts,
// the default server address, the upload account and the shared keys are
// settings of the deployment: compiled-in defaults, overridden by
// "VemoGlobal.ini" beside the program (section [Settings], key = name).
#include <QString>
#include <cstdint>

namespace units {

// The page of a browser that shows nothing.
inline constexpr char AboutBlank[] = "about:blank";

inline constexpr char VemoGlobalIniName[] = "VemoGlobal.ini";
inline constexpr char VemoGlobalIniSection[] = "Settings";

struct TVemoSettings {
    QString DefaultServerAddress;
    QString DefaultWebHost;
    QString SiteDomain;
    QString BusinessWebHost;
    QString BusinessWebHost2;
    QString ClientServiceHost;
    QString WcfServiceHost;
    QString ClientWebHost;
    QString BlogHost;
    QString IMHost;
    QString ICManageHost;
    QString ForumHost;
    QString UploadUser;
    // Secrets: never written to a log.
    QString UploadPassword;
    QString SignTemplate;     // signing template of the sign-on key
    QString ConfigKeyPhrase;  // key phrase of the scrambled server list
};

// The compiled-in values.
TVemoSettings DefaultVemoSettings();
// The defaults overridden by folder + "VemoGlobal.ini" when that file exists.
TVemoSettings LoadVemoSettings(const QString& folder);
// Loaded once, on first use, from the running program's folder.
const TVemoSettings& VemoSettings();

inline constexpr std::uint16_t MainServerPort = 3809;
inline constexpr std::uint16_t ImageServerPort = 5555;
inline constexpr std::uint16_t FileServerPort = 5556;
inline constexpr std::uint16_t CustomHeadHttpServerPort = 95;  // not 80
inline constexpr std::uint16_t CustomHeadFtpServerPort = 2121;
inline constexpr std::uint16_t OfflineFileFtpServerPort = 2121;
inline constexpr std::uint16_t ICHostPort = 8089;
inline constexpr std::uint16_t WebHostPort = 80;  // every other host of the server lists

// Paths; readers build "http://" + host + path themselves.
// VemoApiPath is a format: uid, GUID, session value, time, key.
inline constexpr char VemoApiPath[] = "/common/VemoApi.aspx?action=vemo&uid=%d&ug=%s&rnd=%s&rtime=%d&key=%s";
// Appended to a signed link: the page the portal goes on to.
inline constexpr char GoUrlParam[] = "&gourl=";
inline constexpr char SampleStockCsvPath[] = "/file/stockfile/ic.csv";
inline constexpr char SampleStockXlsPath[] = "/file/stockfile/ckwz.xls";
inline constexpr char UploadResultPath[] = "/Stock/AutoICResult.aspx?type=1";
// Already percent-encoded: not a format, not to be encoded again.
inline constexpr char ForumHelpPath[] = "/viewthread.php?tid=90553&extra=page%3D1";
// Lower case on purpose: the speed test asks for this spelling.
inline constexpr char SpeedTestPath[] = "/kezapi/adapter.svc";

}  // namespace units
