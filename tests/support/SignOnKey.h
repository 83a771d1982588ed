#pragma once
// The sign-on key as the platform's server computes it, written apart from
// the code under test: the template's four placeholders filled in order (uid,
// upper-case GUID, time, session value), GBK bytes, MD5, lower-case hex.
#include "Units/VemoGlobal.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QString>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace testsupport {

inline QString ExpectedSignOnKey(qint64 uid, const QString& ug, qint64 rtime, const QString& rnd) {
    QString text = units::VemoSettings().SignTemplate;
    const QStringList values = {QString::number(uid), ug.toUpper(), QString::number(rtime), rnd};
    const QRegularExpression placeholder(QStringLiteral("%[ds]"));
    for (const QString& v : values) {
        const auto m = placeholder.match(text);
        EXPECT_TRUE(m.hasMatch());
        text.replace(m.capturedStart(), 2, v);
    }
    const QByteArray bytes = QStringEncoder("GBK").encode(text);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

}  // namespace testsupport
