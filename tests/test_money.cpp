// Money in whole cents: reading amounts from text and JSON numbers with half-up
// rounding, exact sums of split payments, and how amounts are shown.
#include "util/json.h"
#include "util/money.h"
#include "util/values.h"

#include <QtTest>

// Qt Test moves column values through the meta-type system, so the optional must be declared
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

Money cents(qint64 c) { return Money::from_cents(c); }

}  // namespace

class TestMoney : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slot ending in _data first, then calls the slot of the same name without
    // that ending once for each row. The two names must be changed together.
    void parse_reads_the_texts_billers_and_files_write_data() {
        QTest::addColumn<QString>("text");
        // An empty optional means the text must be refused, which is kept apart from an accepted
        // amount of zero cents.
        QTest::addColumn<std::optional<qint64>>("expected");
        using C = std::optional<qint64>;
        QTest::newRow("grouped dollars") << "$1,200.00" << C(120000);
        QTest::newRow("plain decimal") << "125.5" << C(12550);
        QTest::newRow("whole dollars") << "42" << C(4200);
        QTest::newRow("cents only") << ".07" << C(7);
        QTest::newRow("blanks around") << "  $ 3.10 " << C(310);
        QTest::newRow("half a cent rounds up") << "1.005" << C(101);
        QTest::newRow("just under half rounds down") << "1.00499" << C(100);
        // -1.005 dollars is -100.5 cents and must give -101. The half is rounded on the size of
        // the amount, not towards positive infinity.
        QTest::newRow("negative half rounds away from zero") << "-1.005" << C(-101);
        QTest::newRow("sign before the dollar sign") << "-$12.00" << C(-1200);
        QTest::newRow("sign after the dollar sign") << "$-12.00" << C(-1200);
        QTest::newRow("exponent") << "1.2e3" << C(120000);
        // 5e-3 dollars is exactly half a cent, so it becomes 1. The tiny amount below is far under
        // half and is accepted as 0, not refused.
        QTest::newRow("small exponent rounds") << "5e-3" << C(1);
        QTest::newRow("tiny amount") << "1e-9" << C(0);
        // Fifteen nines before the point is the upper end. One dollar more than its whole part,
        // 1000000000000000, is refused below.
        QTest::newRow("largest accepted") << "999,999,999,999,999.99" << C(99999999999999999LL);
        QTest::newRow("leading zeros do not count as size") << "0000000000000000012.50" << C(1250);
        QTest::newRow("too large") << "1000000000000000" << C();
        QTest::newRow("too large by exponent") << "1e20" << C();
        QTest::newRow("empty") << "" << C();
        QTest::newRow("only a dollar sign") << "$" << C();
        QTest::newRow("two signs") << "-$-5" << C();
        QTest::newRow("letters") << "12abc" << C();
        QTest::newRow("infinity") << "inf" << C();
        QTest::newRow("not a number") << "nan" << C();
    }
    void parse_reads_the_texts_billers_and_files_write() {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, expected);
        std::optional<Money> read = Money::parse(text);
        // QCOMPARE leaves the function when it fails, so the next line reads *expected only when
        // both sides hold a value.
        QCOMPARE(read.has_value(), expected.has_value());
        if (read) QCOMPARE(read->cents(), *expected);
    }

    void json_numbers_round_on_their_written_decimals() {
        // 1.005 is stored as 1.00499999999999989...; the decimal written in the file is 1.005.
        QCOMPARE(Money::from_dollars(1.005)->cents(), qint64(101));
        // As doubles, 0.1 + 0.2 gives 0.30000000000000004. The stray digits must not reach the
        // cents.
        QCOMPARE(Money::from_dollars(0.1 + 0.2)->cents(), qint64(30));
        QCOMPARE(Money::from_dollars(-2.675)->cents(), qint64(-268));
        // A JSON integer counts dollars, not cents: 250 becomes 25000 cents.
        QCOMPARE(Money::from_json(Json(qint64(250)))->cents(), qint64(25000));
        QCOMPARE(Money::from_json(Json("$19.99"))->cents(), qint64(1999));
        QVERIFY(!Money::from_dollars(std::numeric_limits<double>::infinity()));
        QVERIFY(!Money::from_dollars(std::nan("")));
        // A boolean or a null is no amount. Reading them as 1 or 0 would turn damaged data into
        // money.
        QVERIFY(!Money::from_json(Json(true)));
        QVERIFY(!Money::from_json(Json()));
        // What is stored reads back to the same cents.
        for (qint64 c : {qint64(1), qint64(10), qint64(33333), qint64(-4999), qint64(99999999999999LL)})
            QCOMPARE(Money::from_json(Json(cents(c).to_dollars()))->cents(), c);
    }

    void split_payments_settle_to_the_cent_data() {
        QTest::addColumn<QString>("billed");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("thirds of a hundred") << "100.00" << QStringList{"33.33", "33.33", "33.34"};
        QTest::newRow("payment and adjustment") << "100.00" << QStringList{"60", "15", "25"};
        QTest::newRow("tenths") << "0.30" << QStringList{"0.1", "0.1", "0.1"};
        // One hundred times 10 cents is exactly 1000 cents. Repeated subtraction of the double 0.1
        // would drift, which is what this row would expose.
        QTest::newRow("many small payments") << "10.00" << QStringList(QVector<QString>(100, "0.10").toList());
        QTest::newRow("odd cents") << "1,234.57" << QStringList{"1000.01", "200.55", "34.01"};
        QTest::newRow("seven payments of a seventh") << "7.77" << QStringList(QVector<QString>(7, "1.11").toList());
    }
    void split_payments_settle_to_the_cent() {
        QFETCH(QString, billed);
        QFETCH(QStringList, taken);
        Money open = *Money::parse(billed);
        for (const QString& part : taken) {
            open -= *Money::from_dollars(Money::parse(part)->to_dollars());  // through a stored JSON number
        }
        // The test is for exactly zero with no tolerance, since a leftover cent would keep a
        // settled bill open.
        QVERIFY(open.is_zero());
        QVERIFY(!open.is_positive());
        QCOMPARE(open.format(), QStringLiteral("$0.00"));
    }

    void shares_add_up_to_the_total_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("parts");
        QTest::newRow("a hundred in three") << qint64(10000) << 3;
        // Three of the four shares must be zero and one must be a whole cent, because the sum has
        // to stay 1.
        QTest::newRow("one cent in four") << qint64(1) << 4;
        QTest::newRow("negative in three") << qint64(-10000) << 3;
        QTest::newRow("even split") << qint64(600) << 6;
    }
    void shares_add_up_to_the_total() {
        QFETCH(qint64, total);
        QFETCH(int, parts);
        Money sum;
        // The limits start at the opposite extremes, so the first share replaces both.
        qint64 smallest = std::numeric_limits<qint64>::max(), largest = std::numeric_limits<qint64>::min();
        for (int i = 0; i < parts; ++i) {
            Money part = Money::share(cents(total), parts, i);
            sum += part;
            smallest = std::min(smallest, part.cents());
            largest = std::max(largest, part.cents());
        }
        QCOMPARE(sum.cents(), total);
        // Together with the sum check this fixes the split: 10000 in three can only be 3333, 3333
        // and 3334. Which position gets the extra cent is left open.
        QVERIFY(largest - smallest <= 1);
    }

    void amounts_are_shown_as_dollars_and_cents_data() {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("plain");
        QTest::newRow("zero") << qint64(0) << "$0.00" << "0.00";
        QTest::newRow("cents") << qint64(5) << "$0.05" << "0.05";
        QTest::newRow("thousands") << qint64(123450) << "$1,234.50" << "1234.50";
        QTest::newRow("exact thousand") << qint64(100000) << "$1,000.00" << "1000.00";
        QTest::newRow("hundreds no comma") << qint64(99999) << "$999.99" << "999.99";
        QTest::newRow("negative") << qint64(-1200) << "-$12.00" << "-12.00";
        QTest::newRow("negative cent") << qint64(-1) << "-$0.01" << "-0.01";
        // This is also the largest amount parse accepts, so the shown text can still be read back.
        // A larger row would fail on that step.
        QTest::newRow("very large") << qint64(99999999999999999LL) << "$999,999,999,999,999.99"
                                    << "999999999999999.99";
    }
    void amounts_are_shown_as_dollars_and_cents() {
        QFETCH(qint64, amount);
        QFETCH(QString, shown);
        QFETCH(QString, plain);
        QCOMPARE(cents(amount).format(), shown);
        QCOMPARE(cents(amount).plain(), plain);
        // The shown text must be valid input as well, including its commas and a minus sign before
        // the dollar sign.
        QCOMPARE(*Money::parse(shown), cents(amount));
    }

    void dollar_numbers_are_shown_rounded_half_up() {
        QCOMPARE(format_money(1.005), QStringLiteral("$1.01"));
        // -0.4 cents rounds to zero, and zero must not keep the minus sign. At -0.5 cents, the
        // next case, the amount becomes a full negative cent.
        QCOMPARE(format_money(-0.004), QStringLiteral("$0.00"));
        QCOMPARE(format_money(-0.005), QStringLiteral("-$0.01"));
        QCOMPARE(format_money(1234.5), QStringLiteral("$1,234.50"));
        // Subtracting these doubles can leave a tiny remainder instead of zero. It must show
        // neither as a cent nor as a sign.
        QCOMPARE(format_money(100.0 - 33.33 - 33.33 - 33.34), QStringLiteral("$0.00"));
    }

    void averages_and_percentages() {
        QCOMPARE(Money::average(cents(1000), 3).cents(), qint64(333));
        // 1001 / 2 is 500.5 and rounds to 501. The negative case below mirrors it, so halves move
        // away from zero here too.
        QCOMPARE(Money::average(cents(1001), 2).cents(), qint64(501));
        QCOMPARE(Money::average(cents(-1001), 2).cents(), qint64(-501));
        // A count of zero gives zero instead of dividing by it.
        QCOMPARE(Money::average(cents(1000), 0).cents(), qint64(0));
        QCOMPARE(percent_of(cents(2500), cents(10000)), 25.0);
        QCOMPARE(percent_of(cents(2500), cents(0)), 0.0);
        // A whole that is zero or negative gives 0.0, so callers get a plain number without
        // checking first.
        QCOMPARE(percent_of(cents(2500), cents(-5)), 0.0);
    }
};

// This main creates no application object, which is enough because nothing here uses widgets or an
// event loop.
QTEST_APPLESS_MAIN(TestMoney)
#include "test_money.moc"
