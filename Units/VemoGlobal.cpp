/*
 * Builds the deployment settings. DefaultVemoSettings fills every TVemoSettings member from the
 * Fields table, and LoadVemoSettings then lets a folder's ini file override members by key name.
 * Fields is the one place that ties a key to a member pointer and a default, so defaults and
 * parsing cover the same members. VemoSettings loads once, from the program's folder, and returns
 * that same object afterwards.
 */
#include "Units/VemoGlobal.h"

#include "VemoGlobalDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

namespace units {

namespace {

// One row per setting: the ini key, the member it sets and its compiled-in default.
struct SettingField {
    const char* name;
    QString TVemoSettings::*field;
    const char* defaultValue;
};

const SettingField Fields[] = {
    {"DefaultServerAddress", &TVemoSettings::DefaultServerAddress, defaults::DefaultServerAddress},
    {"DefaultWebHost", &TVemoSettings::DefaultWebHost, defaults::DefaultWebHost},
    {"SiteDomain", &TVemoSettings::SiteDomain, defaults::SiteDomain},
    {"BusinessWebHost", &TVemoSettings::BusinessWebHost, defaults::BusinessWebHost},
    {"BusinessWebHost2", &TVemoSettings::BusinessWebHost2, defaults::BusinessWebHost2},
    {"ClientServiceHost", &TVemoSettings::ClientServiceHost, defaults::ClientServiceHost},
    {"WcfServiceHost", &TVemoSettings::WcfServiceHost, defaults::WcfServiceHost},
    {"ClientWebHost", &TVemoSettings::ClientWebHost, defaults::ClientWebHost},
    {"BlogHost", &TVemoSettings::BlogHost, defaults::BlogHost},
    {"IMHost", &TVemoSettings::IMHost, defaults::IMHost},
    {"ICManageHost", &TVemoSettings::ICManageHost, defaults::ICManageHost},
    {"ForumHost", &TVemoSettings::ForumHost, defaults::ForumHost},
    {"UploadUser", &TVemoSettings::UploadUser, defaults::UploadUser},
    {"UploadPassword", &TVemoSettings::UploadPassword, defaults::UploadPassword},
    {"SignTemplate", &TVemoSettings::SignTemplate, defaults::SignTemplate},
    {"ConfigKeyPhrase", &TVemoSettings::ConfigKeyPhrase, defaults::ConfigKeyPhrase},
};

// A settings file is a few lines; anything bigger is not ours.
constexpr qint64 MaxIniBytes = 64 * 1024;

// Linear and case-sensitive, so "uploaduser" matches nothing and its line is ignored.
const SettingField* FindField(const QString& key) {
    for (const auto& f : Fields)
        if (key == QLatin1String(f.name))
            return &f;
    return nullptr;
}

// Plain "key=value" lines taken literally (no escapes, no lists), so that
// passwords and templates with commas, '%' or '@' survive; one pair of
// surrounding double quotes is dropped. A later line wins.
void ApplyIni(const QString& text, TVemoSettings& settings) {
    // Starts empty, so keys above any [Settings] header are ignored.
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // "[ Settings ]" is also accepted, since the name is trimmed.
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        if (section != QLatin1String(VemoGlobalIniSection))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines such as "=x" whose key is empty.
        if (eq <= 0)
            continue;
        const SettingField* field = FindField(line.left(eq).trimmed());
        if (!field)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // "a, b" in quotes becomes a, b. A lone quote character stays, because it is shorter than
        // 2.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        settings.*(field->field) = value;
    }
}

// Before a QCoreApplication exists, the folder comes from the link target of /proc/self/exe, which
// exists on Linux.
QString ProgramFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

}  // namespace

TVemoSettings DefaultVemoSettings() {
    TVemoSettings settings;
    for (const auto& f : Fields)
        settings.*(f.field) = QString::fromUtf8(f.defaultValue);
    return settings;
}

TVemoSettings LoadVemoSettings(const QString& folder) {
    TVemoSettings settings = DefaultVemoSettings();
    QFile file(QDir(folder).filePath(QLatin1String(VemoGlobalIniName)));
    // A missing file is normal: the defaults are kept and nothing is logged.
    if (!file.exists())
        return settings;
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxIniBytes) {
        // Only the path: the file holds secrets.
        qWarning().noquote() << "VemoGlobal: ignoring unreadable or oversized" << file.fileName();
        return settings;
    }
    QString text = QString::fromUtf8(file.read(MaxIniBytes));
    // A leading byte-order mark is dropped, so a first line "[Settings]" still starts with '['.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    ApplyIni(text, settings);
    return settings;
}

const TVemoSettings& VemoSettings() {
    // Initialised once, on the first call; edits to the file after that are not seen.
    static const TVemoSettings settings = LoadVemoSettings(ProgramFolder());
    return settings;
}

}  // namespace units
