/*
 * Checks that LoadVemoSettings fills each TVemoSettings string from the compiled-in defaults and
 * lets an ini file in the given folder override them key by key. The AllSettings table links each
 * ini key to its member pointer and its default, so the tests walk the same sixteen settings. The
 * fixture's temporary folder is the folder passed to the loader, and WriteIni puts the file named
 * VemoGlobalIniName there. The cases are a missing file, one override per key, literal UTF-8
 * values with a BOM and CRLF line ends, and the lines the loader ignores.
 */
#include "Units/VemoGlobal.h"

#include "VemoGlobalDefaults.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace units;

namespace {

// One row per setting: the ini key, a pointer to the TVemoSettings member it fills (read as
// s.*field), and the compiled-in default as UTF-8 bytes.
struct Setting {
    const char* key;
    QString TVemoSettings::*field;
    const char* compiledIn;
};

// A setting without a row here is checked by neither the defaults test nor the override test.
const Setting AllSettings[] = {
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

class VemoGlobal : public ::testing::Test {
protected:
    // Writes the bytes exactly as given, so each test controls the BOM, line ends and encoding. A
    // failed ASSERT returns only from this helper, not from the test.
    void WriteIni(const QByteArray& content) {
        QFile file(QDir(dir.path()).filePath(VemoGlobalIniName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    QTemporaryDir dir;
};

// The fresh temporary folder holds no ini file, so every value must equal its default decoded from
// UTF-8.
TEST_F(VemoGlobal, CompiledInDefaultsWithoutIni) {
    const TVemoSettings s = LoadVemoSettings(dir.path());
    for (const auto& c : AllSettings)
        EXPECT_EQ(s.*c.field, QString::fromUtf8(c.compiledIn)) << c.key;
}

// Each key gets a value spelled from its own name, e.g. BlogHost=value of BlogHost, so a key wired
// to the wrong member shows up as another key's text.
TEST_F(VemoGlobal, EveryKeyOverridesItsOwnSetting) {
    QByteArray ini = "[Settings]\n";
    for (const auto& c : AllSettings)
        ini += QByteArray(c.key) + "=value of " + c.key + "\n";
    WriteIni(ini);

    const TVemoSettings s = LoadVemoSettings(dir.path());
    for (const auto& c : AllSettings)
        EXPECT_EQ(s.*c.field, QStringLiteral("value of ") + QLatin1String(c.key)) << c.key;
}

// The BOM must not spoil the first section name. Spaces around = are trimmed, and commas, percent
// signs, @, semicolons and backslashes stay as written. Surrounding quotes are removed but the
// spaces inside them stay. An empty value gives an empty string, not the default.
TEST_F(VemoGlobal, ValuesAreUtf8AndTakenLiterally) {
    WriteIni("\xEF\xBB\xBF"  // a BOM, as some editors write
             "[Settings]\r\n"
             "ForumHost = \xE8\xAE\xBA\xE5\x9D\x9B.example\r\n"
             "UploadPassword=p,a%s@s;w\\ord\r\n"
             "SignTemplate=\"  KOX%d|%s  \"\r\n"
             "UploadUser=\r\n");

    const TVemoSettings s = LoadVemoSettings(dir.path());
    EXPECT_EQ(s.ForumHost, QString::fromUtf8("论坛.example"));
    EXPECT_EQ(s.UploadPassword, QStringLiteral("p,a%s@s;w\\ord"));
    EXPECT_EQ(s.SignTemplate, QStringLiteral("  KOX%d|%s  "));
    EXPECT_EQ(s.UploadUser, QString());
}

// Keys placed before any section, in another section, behind ;, in other case, unknown, without =
// or without a name all leave the defaults. A repeated key keeps its last value.
TEST_F(VemoGlobal, OnlyExactKeysOfTheSettingsSectionCount) {
    WriteIni("DefaultWebHost=before.section.example\n"
             "[Other]\n"
             "BlogHost=other.section.example\n"
             "[Settings]\n"
             "; IMHost=commented.example\n"
             "sitedomain=wrong.case.example\n"
             "NoSuchSetting=whatever\n"
             "junk line without equals\n"
             "=no key\n"
             "ClientWebHost=first.example\n"
             "ClientWebHost=second.example\n");

    const TVemoSettings s = LoadVemoSettings(dir.path());
    const TVemoSettings d = DefaultVemoSettings();
    EXPECT_EQ(s.DefaultWebHost, d.DefaultWebHost);
    EXPECT_EQ(s.BlogHost, d.BlogHost);
    EXPECT_EQ(s.IMHost, d.IMHost);
    EXPECT_EQ(s.SiteDomain, d.SiteDomain);
    EXPECT_EQ(s.ClientWebHost, QStringLiteral("second.example"));
}

}  // namespace
