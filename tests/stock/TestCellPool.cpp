#include <gtest/gtest.h>

#include "stock/uCellPool.h"

using stock::TCellPool;

namespace {

QString U(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

TEST(CellPool, EqualTextsShareOneStringThatOutlivesItsSource) {
    TCellPool pool;
    for (const QString& text : {U(u"TI"), U(u"德州仪器"), U(u"a"), U(u"现货 12"), U(u"0805")}) {
        QString source = QStringLiteral("<") + text + QStringLiteral(">");
        const QString first = pool.Take(QStringView(source).sliced(1, text.size()));
        source.fill(QChar(u'x'));  // the list's text goes; the cell stays
        const QString second = pool.Take(text);
        EXPECT_EQ(first, text);
        EXPECT_EQ(second, text);
        EXPECT_EQ(first.constData(), second.constData()) << text.toStdString();
    }
    EXPECT_TRUE(pool.Take(QStringView()).isEmpty());
}

TEST(CellPool, PastItsBoundEveryTextComesBackWholeAndTheEarlyOnesStayShared) {
    TCellPool pool;
    const QString early = pool.Take(U(u"TI"));
    const int texts = int(TCellPool::MaxCells) * 2 + 100;
    for (int i = 0; i < texts; ++i) {
        const QString text = QString::number(i);
        ASSERT_EQ(pool.Take(text), text);
    }
    for (int i = 0; i < texts; i += 997) {
        const QString text = QString::number(i);
        ASSERT_EQ(pool.Take(text), text);
    }
    EXPECT_EQ(pool.Take(U(u"TI")).constData(), early.constData());
}
