/*
 * Checks RuntimeDir, which returns KOX_RUNTIME_DIR as given or a "kox" folder under
 * XDG_RUNTIME_DIR. It creates the folder with mode 0700 when missing. It throws platform::Error,
 * naming the path and a reason, when the folder is not a private directory owned by the current
 * user. Also checks that ObjectFileName turns any byte string into a prefix, a dash and 32
 * lowercase hex digits. ScopedEnv puts each variable back when the test ends.
 */
#include "platform/Error.h"
#include "platform/RuntimeDir.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::Error;
using platform::ObjectFileName;
using platform::RuntimeDir;

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Records whether the variable was set at all, so a variable that started unset is unset again
    // rather than left empty.
    explicit ScopedEnv(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    void Set(const QString& value) { qputenv(name_, QFile::encodeName(value)); }
    void Unset() { qunsetenv(name_); }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Each case makes a fresh temporary base, prepares the folder, points KOX_RUNTIME_DIR at it and
// calls RuntimeDir under the case's umask.
TEST(RuntimeDir, UsesOnlyAPrivateFolderOfItsOwnUser) {
    struct Case {
        const char* name;
        const char* relative;                         // the folder, below a fresh temporary folder
        std::function<void(const QString&, const QString&)> prepare;  // (folder, base)
        const char* refusal;                          // nullptr: accepted
        mode_t umask = 022;
        bool needsRoot = false;
    };
    // mkdir's mode is filtered by the umask, so chmod afterwards sets the exact mode the case
    // wants.
    const auto makeDir = [](mode_t mode) {
        return [mode](const QString& path, const QString&) {
            ASSERT_EQ(::mkdir(Native(path).constData(), 0700), 0);
            ASSERT_EQ(::chmod(Native(path).constData(), mode), 0);
        };
    };
    // Under umask 0777 mkdir alone would leave no permissions, so that case passes only if
    // RuntimeDir sets 0700 itself.
    const Case cases[] = {
        {"missing: created", "kox", {}, nullptr},
        {"missing under umask 0777: still 0700", "kox", {}, nullptr, 0777},
        {"existing private folder", "kox", makeDir(0700), nullptr},
        {"mode 0755", "kox", makeDir(0755), "open to group or others (mode 0755)"},
        {"mode 0701", "kox", makeDir(0701), "open to group or others (mode 0701)"},
        {"symbolic link to a private folder", "kox",
         [](const QString& path, const QString& base) {
             ASSERT_EQ(::mkdir(Native(base + "/real").constData(), 0700), 0);
             ASSERT_EQ(::symlink(Native(base + "/real").constData(), Native(path).constData()), 0);
         },
         "symbolic link"},
        {"a file", "kox",
         [](const QString& path, const QString&) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
         },
         "not a folder"},
        {"parent missing", "absent/kox", {}, "cannot create it"},
        {"owned by another user", "kox",
         [](const QString& path, const QString&) {
             ASSERT_EQ(::mkdir(Native(path).constData(), 0700), 0);
             ASSERT_EQ(::chown(Native(path).constData(), 65534, 65534), 0);
         },
         "belongs to uid 65534", 022, true},
    };

    ScopedEnv own("KOX_RUNTIME_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString path = base.path() + "/" + c.relative;
        if (c.prepare)
            c.prepare(path, base.path());
        own.Set(path);

        // The umask is changed only around the call. The catch ensures it is restored before any
        // assertion can return early.
        const mode_t oldMask = ::umask(c.umask);
        QString got;
        QString error;
        try {
            got = RuntimeDir();
        } catch (const Error& e) {
            error = QString::fromStdString(e.what());
        }
        ::umask(oldMask);

        // A refusal returns nothing, and the message must contain both the path and the case's
        // reason phrase.
        if (c.refusal) {
            EXPECT_TRUE(got.isEmpty());
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            EXPECT_TRUE(error.contains(c.refusal)) << error.toStdString();
            continue;
        }
        EXPECT_EQ(got, path) << error.toStdString();
        struct stat st {};
        // lstat so a link would not be followed. The 07777 mask drops the file-type bits before
        // comparing the mode.
        ASSERT_EQ(::lstat(Native(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}

// The own variable is used exactly as given, with no "/kox" added. The session folder gets "/kox"
// appended.
TEST(RuntimeDir, PrefersItsOwnVariableThenTheSessionFolder) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    struct Case {
        const char* name;
        QString own;  // empty: unset
        QString xdg;
        QString expected;
    };
    const Case cases[] = {
        {"own variable wins", base.path() + "/own", base.path(), base.path() + "/own"},
        {"session folder", QString(), base.path(), base.path() + "/kox"},
    };
    ScopedEnv own("KOX_RUNTIME_DIR");
    ScopedEnv xdg("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.own.isEmpty() ? own.Unset() : own.Set(c.own);
        xdg.Set(c.xdg);
        EXPECT_EQ(RuntimeDir(), c.expected);
    }
}

TEST(ObjectFileName, TurnsAnyNameIntoOnePlainFileName) {
    // Fixed so that every program, and the main client, derive the same file.
    EXPECT_EQ(ObjectFileName("ev", "abc"), "ev-ba7816bf8f01cfea414140de5dae2223");

    // Path separators, "..", an embedded NUL, blanks, non-ASCII and 4000 bytes must all give a
    // plain "map-" name. "nul\0inside" is built with length 10, so it differs from "nul".
    const QByteArray names[] = {
        "",
        "../../etc/passwd",
        "a/b",
        QByteArray("nul\0inside", 10),
        QByteArray("nul"),
        "10001_张三_1",
        "with blanks  ",
        QByteArray(4000, 'x'),
    };
    const QRegularExpression plain(QStringLiteral("^map-[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (const QByteArray& name : names) {
        const QString file = ObjectFileName("map", name);
        EXPECT_TRUE(plain.match(file).hasMatch()) << file.toStdString();
        seen.insert(file);
    }
    // Every name maps to its own file; no two collide.
    EXPECT_EQ(seen.size(), static_cast<qsizetype>(std::size(names)));
}

}  // namespace
