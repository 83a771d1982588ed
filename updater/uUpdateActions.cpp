/*
 * Runs the install actions listed under an Actions element. LoadFromNode keeps the element and
 * collects the names of FILE entries of type INSTALL, which IsDelayed checks against. DoActions
 * later walks the element's children in order and calls RegisterOleFile for FILE REG,
 * InstallService for FILE INSTALL and Registry for REGISTRY entries. Each action leaves its reason
 * for failure in FLastFailure, which DoActions clears before the action and logs after it; Report
 * both shows progress and sets that reason. A TActionError is logged and then ends the whole list.
 */
#include "updater/uUpdateActions.h"

#include "Units/VemoStrings.h"

#include "updater/uServiceApi.h"
#include "updater/uUpdateFiles.h"

#include "platform/Component.h"

#include <QFileInfo>

#include <cerrno>

namespace updater {

namespace {

const QString kRegistering = QStringLiteral("正在注册组件...");
const QString kStoppingService = QStringLiteral("正在停止服务程序...");
const QString kUpdatingService = QStringLiteral("正在更新服务程序...");
const QString kStartingService = QStringLiteral("正在启动Pimbo服务程序...");
const QString kServiceFailed = QStringLiteral("安装Pimbo服务失败: ");
const QString kServiceFileMissing = QStringLiteral("服务程序文件不存在，注册失败!");
const QString kServiceCopyFailed = QStringLiteral("替换服务程序文件失败!");
const QString kUpdatingRegistry = QStringLiteral("正在更新注册表...");
const QString kInstallDir = QStringLiteral("%INSTALLDIR%");
const QString kActionDone = QStringLiteral("安装操作完成: ");
const QString kActionFailed = QStringLiteral("安装操作失败: ");


// Characters 1 to 0x20 count as blanks.
bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; }

// Decimal, or hexadecimal after "$" or "0X", with an optional sign; the
// value must fit 32 bits.
std::uint32_t ToInteger(const QString& text) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0X"))) {
        base = 16;
        t.remove(0, 2);
    }
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    const qlonglong value = negative ? -v : v;
    // Hex text is range-checked as unsigned before the sign is applied, decimal text after it. So
    // "$FFFFFFFF" passes and "4294967295" does not, while "-$1" and "-1" both become 0xFFFFFFFF
    // through the final cast.
    const bool fits = base == 16 ? (v >= 0 && v <= 0xFFFFFFFFll) : (value >= -2147483648ll && value <= 2147483647ll);
    if (t.isEmpty() || !ok || !fits)
        throw TActionError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return static_cast<std::uint32_t>(value);
}

}  // namespace

QStringList SplitDelimited(const QString& text, QChar delimiter) {
    QStringList items;
    const qsizetype n = text.size();
    qsizetype p = 0;
    while (p < n && IsBlank(text[p]))
        ++p;
    // Both blanks and the delimiter end an unquoted item: the text a; "b c" ;d gives "a", "b c"
    // and "d".
    while (p < n) {
        QString item;
        if (text[p] == QLatin1Char('"')) {
            // Quoted: "" inside stands for one quote.
            ++p;
            while (p < n) {
                if (text[p] == QLatin1Char('"')) {
                    if (p + 1 < n && text[p + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            // An item that starts at a delimiter is empty, so "a;;b" gives "a", "" and "b".
            const qsizetype start = p;
            while (p < n && !IsBlank(text[p]) && text[p] != delimiter && text[p] != QChar(0))
                ++p;
            item = text.mid(start, p - start);
        }
        items.append(item);
        while (p < n && IsBlank(text[p]))
            ++p;
        if (p < n && text[p] == delimiter) {
            // A delimiter that is the last character adds one trailing empty item, so "a;" gives
            // "a" and "".
            if (p + 1 == n)
                items.append(QString());
            do {
                ++p;
            } while (p < n && IsBlank(text[p]));
        }
    }
    return items;
}

TUpdateActions::TUpdateActions() = default;
TUpdateActions::~TUpdateActions() = default;

void TUpdateActions::SetServiceManager(std::unique_ptr<platform::ServiceManager> scm) { FScm = std::move(scm); }
void TUpdateActions::SetRegistryStore(std::unique_ptr<platform::RegistryStore> store) { FRegistry = std::move(store); }

// Created on first use unless SetServiceManager supplied one earlier; Store follows the same rule.
platform::ServiceManager& TUpdateActions::Scm() {
    if (!FScm)
        FScm = platform::DefaultServiceManager();
    return *FScm;
}

platform::RegistryStore& TUpdateActions::Store() {
    if (!FRegistry)
        FRegistry = std::make_unique<platform::RegistryStore>();
    return *FRegistry;
}

void TUpdateActions::Report(const QString& text) {
    // A failure's own text is also the reason the log gives.
    FLastFailure = text;
    if (FOnUpdateProgress)
        FOnUpdateProgress(text);
}

void TUpdateActions::Log(const QString& text) {
    if (FOnLog)
        FOnLog(text);
}

bool TUpdateActions::LoadFromNode(const QDomElement& element) {
    if (element.isNull())
        return false;
    FActionsXml = element;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // Tag and OperateType match in any ASCII case. The Name is stored as written, and
        // IsDelayed compares it without regard to case.
        if (units::AsciiUpperCase(e.tagName()) == QLatin1String("FILE") &&
            units::AsciiUpperCase(e.attribute(QStringLiteral("OperateType"))) == QLatin1String("INSTALL"))
            FUpdateFiles.append(e.attribute(QStringLiteral("Name")));
    }
    return true;
}

bool TUpdateActions::IsDelayed(const QString& localName) const {
    const QString key = QLatin1Char('\\') + BareFileName(localName);
    for (const QString& name : FUpdateFiles) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TUpdateActions::DoActions() {
    if (FActionsXml.isNull())
        return false;
    bool result = true;
    for (QDomElement e = FActionsXml.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = units::AsciiUpperCase(e.tagName());
        const QString type = units::AsciiUpperCase(e.attribute(QStringLiteral("OperateType")));
        const QString name = e.attribute(QStringLiteral("Name"));
        QString what;
        // Only FILE REG, FILE INSTALL and REGISTRY entries run; any other child is passed over
        // without a log line.
        if (tag == QLatin1String("FILE") && (type == QLatin1String("REG") || type == QLatin1String("INSTALL")))
            what = tag + QLatin1Char(' ') + type + QLatin1Char(' ') + name;
        else if (tag == QLatin1String("REGISTRY"))
            what = tag + QLatin1Char(' ') + e.attribute(QStringLiteral("Root")) + QLatin1Char('\\') +
                   e.attribute(QStringLiteral("Path")) + QLatin1Char(' ') + e.attribute(QStringLiteral("Key"));
        else
            continue;  // no action
        // Cleared for each action, so a reason left by an earlier action is never logged again.
        FLastFailure.clear();
        bool ok = false;
        try {
            // FILE names go through SafeRelativePath, with FLastFailure as its error target; an
            // empty result fails the action without running it.
            const QString relative = tag == QLatin1String("FILE") ? SafeRelativePath(name, &FLastFailure) : QString();
            if (tag == QLatin1String("REGISTRY")) {
                ok = Registry(e.attribute(QStringLiteral("Root")), e.attribute(QStringLiteral("Path")),
                              e.attribute(QStringLiteral("Key")), e.attribute(QStringLiteral("KeyType")),
                              e.attribute(QStringLiteral("KeyValue")));
            } else if (relative.isEmpty()) {
                ok = false;
            } else if (type == QLatin1String("REG")) {
                // REG files are taken from the program folder, while INSTALL service files come
                // from the update folder.
                ok = RegisterOleFile(FAppPath + MatchInstalledPath(FAppPath, relative), true);
            } else {
                const QStringList items = SplitDelimited(e.attribute(QStringLiteral("Params")));
                // Params must give the name, display name and description, as in Svc;"My
                // Service";Desc. Items after the third are ignored.
                if (items.size() < 3)
                    FLastFailure = QStringLiteral("Params gives %1 of the 3 items").arg(items.size());
                else
                    ok = InstallService(FUpdatePath + MatchInstalledPath(FUpdatePath, relative), items[0], items[1],
                                        items[2]);
            }
        } catch (const std::exception& error) {
            // It ends the list; the install step catches it.
            Log(kActionFailed + what + QStringLiteral(": ") + QString::fromStdString(error.what()));
            throw;
        }
        if (ok) {
            Log(kActionDone + what);
        } else {
            Log(kActionFailed + what + QStringLiteral(": ") + FLastFailure);
            result = false;
        }
    }
    return result;
}

bool TUpdateActions::RegisterOleFile(const QString& strOleFileName, bool OleAction) {
    const auto call = platform::CallComponentEntry(strOleFileName, OleAction ? "DllRegisterServer" : "DllUnregisterServer",
                                                   [this] { Report(kRegistering); });
    // Any state other than Called fails the action with the platform's own error text.
    if (call.state != platform::ComponentCall::State::Called) {
        FLastFailure = call.error;
        return false;
    }
    // A negative result fails the action and is shown as eight hex digits, so -1 is logged as
    // "returned 0xffffffff".
    if (call.result < 0) {
        FLastFailure = QStringLiteral("returned 0x%1").arg(std::uint32_t(call.result), 8, 16, QLatin1Char('0'));
        return false;
    }
    return true;
}

bool TUpdateActions::InstallService(const QString& ServiceFile, const QString& ServiceName,
                                    const QString& ServiceShowName, const QString& ServiceDesc) {
    // An invalid name fails with EINVAL in the progress text, before any file is touched.
    if (!platform::ValidServiceName(ServiceName)) {
        Report(kServiceFailed + QString::number(EINVAL));
        return false;
    }
    // The new program file is put in place first: an existing service is
    // removed only once its replacement is there.
    Report(kUpdatingService);
    // The target keeps the service file's name, matched by MatchInstalledPath against the program
    // folder.
    const QString target = FAppPath + MatchInstalledPath(FAppPath, QFileInfo(ServiceFile).fileName());
    // When the update folder holds no new service file, the copy is skipped and the installed file
    // is used. In either case the target must exist, as the next step checks.
    if (QFileInfo(ServiceFile).isFile() && !CopyFileAtomically(ServiceFile, target, nullptr, nullptr, -1, FAppPath)) {
        Report(kServiceCopyFailed);
        return false;
    }
    if (!QFileInfo(target).isFile()) {
        Report(kServiceFileMissing);
        return false;
    }
    platform::ServiceManager& scm = Scm();
    // Every service manager failure reports that manager's last error code and fails the action.
    const auto failed = [&] {
        Report(kServiceFailed + QString::number(scm.LastError()));
        return false;
    };
    if (!scm.Available())
        return failed();
    // The reinstall stops, replaces and starts the service; here it is
    // only told.
    if (scm.Exists(ServiceName) && scm.IsRunning(ServiceName))
        Report(kStoppingService);
    // Registered as its own process with automatic start; FStopWaitMs is passed on for stopping a
    // running service.
    if (!ServiceReinstall(scm, Store(), target, ServiceName, ServiceShowName, ServiceDesc,
                          platform::SERVICE_WIN32_OWN_PROCESS, platform::SERVICE_AUTO_START, FStopWaitMs))
        return failed();
    Report(kStartingService);
    return true;
}

bool TUpdateActions::Registry(const QString& ARoot, const QString& APath, const QString& AKey, const QString& AKeyType,
                              const QString& AKeyValue) {
    Report(kUpdatingRegistry);
    // Only these three roots are accepted; any other fails the action without writing.
    if (ARoot != QLatin1String("HKEY_CLASSES_ROOT") && ARoot != QLatin1String("HKEY_CURRENT_USER") &&
        ARoot != QLatin1String("HKEY_LOCAL_MACHINE")) {
        FLastFailure = QStringLiteral("no root \"%1\"").arg(ARoot);
        return false;
    }
    // The whole value is upper-cased before %INSTALLDIR% is replaced, so the placeholder matches
    // in any case, while the inserted program folder keeps its own case. A STRING value is
    // therefore written upper-cased apart from that folder.
    QString value = units::AsciiUpperCase(AKeyValue);
    value.replace(kInstallDir, FAppPath);
    const QString type = units::AsciiUpperCase(AKeyType);
    platform::RegistryData data;
    // Types other than STRING and DWORD write nothing and count as done.
    if (type == QLatin1String("STRING"))
        data = value;
    else if (type == QLatin1String("DWORD"))
        data = ToInteger(value);
    else
        return true;
    QString error;
    // A failed write throws, which ends the whole action list rather than just this entry.
    if (!Store().Write(ARoot, APath, AKey, data, &error))
        throw TActionError(error.toStdString());
    return true;
}

}  // namespace updater
