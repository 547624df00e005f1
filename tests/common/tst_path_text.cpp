// Paths in messages: shown whole up to 100 characters, longer ones cut in
// their middle with the name at their end kept whole.
#include "common/path_text.h"

#include <QtTest>

class TestPathText : public QObject
{
    Q_OBJECT

private slots:
    void shownPath_data();
    void shownPath();
};

void TestPathText::shownPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    const QString deep = "/data" + QString("/survey_2026").repeated(416) + "/model.3Dproj";  // 5010 characters
    QTest::newRow("short") << "/home/user/model.3Dproj" << "/home/user/model.3Dproj";
    QTest::newRow("100 characters") << "/" + QString("a").repeated(99) << "/" + QString("a").repeated(99);
    // 100 - 12 (the name) - 3 (the dots) = 85: the first 43 and the last 42
    // characters of the folder.
    QTest::newRow("5000 characters")
        << deep << deep.left(43) + "..." + deep.right(42 + 12);
    const QString name = QString("n").repeated(150);
    QTest::newRow("a name longer than the allowance")
        << "/tmp/" + name << "/..." + QString("n").repeated(46) + "..." + QString("n").repeated(46);
    QTest::newRow("a folder") << deep + "/" << deep.left(42) + "..." + deep.right(54) + "/";
}

void TestPathText::shownPath()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(shown_path(path), shown);
    QVERIFY(shown_path(path).size() <= kShownPathLength);
}

QTEST_GUILESS_MAIN(TestPathText)
#include "tst_path_text.moc"
