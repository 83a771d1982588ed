/*
 * Tests that TCellPool::Take returns equal texts as one shared string while pooling, returns every
 * text whole past MaxCells, and stops pooling a column that does not repeat within TrialTakes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "stock/uCellPool.h"

using stock::TCellPool;

namespace {

QString U(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

TEST(CellPool, EqualTextsShareOneStringThatOutlivesItsSource) {
    TCellPool pool;
    for (const QString& text : {U(u"TI"), U(u"德州仪器"), U(u"a"), U(u"现货 12"), U(u"0805")}) {
        QString source = QStringLiteral("<") + text + QStringLiteral(">");
        // Takes a view into the middle of a larger string, so the pooled cell must hold its own
        // copy rather than point into source.
        const QString first = pool.Take(QStringView(source).sliced(1, text.size()));
        source.fill(QChar(u'x'));  // the list's text goes; the cell stays
        const QString second = pool.Take(text);
        EXPECT_EQ(first, text);
        EXPECT_EQ(second, text);
        // Equal data pointers show that both takes returned the same shared string.
        EXPECT_EQ(first.constData(), second.constData()) << text.toStdString();
    }
    EXPECT_TRUE(pool.Take(QStringView()).isEmpty());
}

TEST(CellPool, PastItsBoundEveryTextComesBackWholeAndTheEarlyOnesStayShared) {
    TCellPool pool;
    const QString early = pool.Take(U(u"TI"));
    // Half the takes repeat a maker: the column is worth pooling.
    const int texts = int(TCellPool::MaxCells) * 2 + 100;
    for (int i = 0; i < texts; ++i) {
        const QString text = QString::number(i);
        ASSERT_EQ(pool.Take(text), text);
        ASSERT_EQ(pool.Take(U(u"TI")).constData(), early.constData()) << i;
    }
    // Steps of 997 sample numbers from both before and past the bound.
    for (int i = 0; i < texts; i += 997) {
        const QString text = QString::number(i);
        ASSERT_EQ(pool.Take(text), text);
    }
    EXPECT_TRUE(pool.Pooling());
}

TEST(CellPool, AColumnThatDoesNotRepeatStopsPoolingAndItsTextsStayWhole) {
    TCellPool pool;
    std::vector<QString> taken;
    // Three trial windows of texts that never repeat, which is enough for the pool to give up.
    const int texts = int(TCellPool::TrialTakes) * 3;
    for (int i = 0; i < texts; ++i) {
        taken.push_back(pool.Take(QStringLiteral("LM%1DR").arg(i)));
        ASSERT_EQ(taken.back(), QStringLiteral("LM%1DR").arg(i));
    }
    EXPECT_FALSE(pool.Pooling());
    // What the pool handed out before it gave up is still whole.
    for (int i = 0; i < texts; i += 101)
        EXPECT_EQ(taken[std::size_t(i)], QStringLiteral("LM%1DR").arg(i));
    EXPECT_EQ(pool.Take(U(u"TI")), U(u"TI"));
}
