// Rules the program's sources keep, read from the files under src/:
//  - connections name their signals and slots as member pointers, so the
//    compiler checks them: no string-based SIGNAL( or SLOT( anywhere;
//  - a text is chosen by language through BilingualText: no
//    "language == 0 ?" outside the language helper (nor "!= 0", "== 1" or
//    "!= 1", nor the dialogs' "lang");
//  - a language is a Language: no "int language" (nor "int lang"), and no
//    language compared with a number, in either order;
//  - the horizons are held with their blank nodes (HorizonStack): no member
//    "std::vector<field2D> horizons;" beside masks or counts of their blanks
//    (the project file's staging record, which mirrors the file, excepted).
// Each rule is also tried on snippets, so that a rule that finds nothing is
// seen to be able to find something.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

struct Rule
{
    const char* name;
    QRegularExpression pattern;
    QString exempt;  // path under src/ the rule does not apply to; empty: none
};

const std::vector<Rule>& rules()
{
    static const std::vector<Rule> all{
        {"string-based connection", QRegularExpression(QStringLiteral("\\b(SIGNAL|SLOT)\\s*\\(")), QString()},
        {"language chosen in place",
         QRegularExpression(QStringLiteral("\\b(language|lang)\\s*[!=]=\\s*[01]\\s*\\?")),
         QStringLiteral("common/bilingual_text.h")},
        {"language held as int", QRegularExpression(QStringLiteral("\\bint\\s+(language|lang)\\b")), QString()},
        {"language compared with a number",
         QRegularExpression(QStringLiteral("\\b(language|lang)\\s*(==|!=|<=|>=|<|>)\\s*[-+]?\\d"
                                           "|\\b\\d+\\s*(==|!=|<=|>=|<|>)\\s*(language|lang)\\b")),
         QString()},
        // The window's horizons are one HorizonStack: no list of depths,
        // masks or counts beside it, and no geometry record of its own
        // (records of a file or of an input, such as the project file's
        // staging record, may carry a copy under another owner).
        {"horizons held apart from their blanks or geometry",
         QRegularExpression(QStringLiteral("\\bstd::vector<field2D>\\s*horizons\\s*;|\\bhorizons_blank_masks\\b"
                                           "|\\bhorizons_blanks\\b"
                                           "|\\bstd::vector<double>\\s+horizons_params\\s*[;{=]"
                                           "|\\b(w|w_|window|this)\\s*(\\.|->)\\s*horizons_params\\b")),
         QStringLiteral("formats/project_file.h")},
    };
    return all;
}

const Rule& rule(const QString& name)
{
    for (const Rule& r : rules())
        if (name == QLatin1String(r.name))
            return r;
    qFatal("no rule named %s", qPrintable(name));
}

// "line N: text" for every place in `text` that breaks the rule.
QStringList breaches(const Rule& r, const QString& text)
{
    QStringList found;
    QRegularExpressionMatchIterator it = r.pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int line = text.leftRef(m.capturedStart()).count(QLatin1Char('\n')) + 1;
        const int start = text.lastIndexOf(QLatin1Char('\n'), m.capturedStart()) + 1;
        const int end = text.indexOf(QLatin1Char('\n'), m.capturedStart());
        found << QStringLiteral("line %1: %2").arg(line).arg(text.mid(start, end < 0 ? -1 : end - start).trimmed());
    }
    return found;
}

}  // namespace

class TestSourceRules : public QObject
{
    Q_OBJECT

private slots:
    void rulesFindWhatTheyForbid_data();
    void rulesFindWhatTheyForbid();
    void sourcesKeepTheRule_data();
    void sourcesKeepTheRule();
};

void TestSourceRules::rulesFindWhatTheyForbid_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<int>("found");
    const QString connection = QStringLiteral("string-based connection");
    const QString language = QStringLiteral("language chosen in place");
    QTest::newRow("SIGNAL and SLOT") << connection
                                     << "connect(a, SIGNAL(done(int)), b, SLOT(take(int)));" << 2;
    QTest::newRow("SLOT alone") << connection << "menu->addAction(text, this, SLOT(show()));" << 1;
    QTest::newRow("SIGNAL spaced") << connection << "receivers(SIGNAL (done()))" << 1;
    QTest::newRow("member pointers") << connection << "connect(a, &A::done, b, &B::take);" << 0;
    QTest::newRow("other names") << connection << "QSIGNALS_ONLY(x); mySLOT(y); SLOTS" << 0;
    QTest::newRow("ternary") << language << "return language == 0 ? ru : en;" << 1;
    QTest::newRow("ternary over lines") << language << "show(language == 0\n         ? ru\n         : en);" << 1;
    QTest::newRow("dialog's lang") << language << "lang==0? a : b" << 1;
    QTest::newRow("test without ternary") << language << "if (language == 0)\n    x = 1;" << 0;
    QTest::newRow("== 1") << language << "language == 1 ? en : ru" << 1;
    QTest::newRow("!= 0") << language << "lang != 0 ? en : ru" << 1;
    QTest::newRow("other than 0 and 1") << language << "language == 2 ? a : b" << 0;
    QTest::newRow("through the helper") << language << "text.in(language)" << 0;
    const QString held = QStringLiteral("language held as int");
    QTest::newRow("int parameter") << held << "QString busyText(int language);" << 1;
    QTest::newRow("int member") << held << "    int lang = 0;" << 1;
    QTest::newRow("const int local") << held << "const int language = w.language;" << 1;
    QTest::newRow("two spaces") << held << "void setLanguage(int  lang);" << 1;
    QTest::newRow("the type") << held << "void setLanguage(Language language);" << 0;
    QTest::newRow("an index") << held << "int language_index(Language language);" << 0;
    QTest::newRow("other names") << held << "int languages = 2; int language_count; uint language;" << 0;
    const QString compared = QStringLiteral("language compared with a number");
    QTest::newRow("== 0") << compared << "if (language == 0) {" << 1;
    QTest::newRow("lang != 1") << compared << "} else if (lang != 1)" << 1;
    QTest::newRow("unspaced") << compared << "if(language==1)" << 1;
    QTest::newRow("member") << compared << "w.language == 0 ? a : b" << 1;
    QTest::newRow("ordered") << compared << "language >= 2 || language < 0" << 2;
    QTest::newRow("number first") << compared << "if (0 == language)" << 1;
    QTest::newRow("against the enum") << compared << "if (language == Language::Russian)" << 0;
    QTest::newRow("an index compared") << compared << "language_index(language) == 0" << 0;
    QTest::newRow("assigned") << compared << "language = Language::English; lang = other;" << 0;
    QTest::newRow("shifted") << compared << "lang << 1; language<<2" << 0;
    const QString horizons = QStringLiteral("horizons held apart from their blanks or geometry");
    QTest::newRow("depths member") << horizons << "    std::vector<field2D> horizons;  // m" << 1;
    QTest::newRow("mask list") << horizons << "std::vector<node_mask> horizons_blank_masks;" << 1;
    QTest::newRow("count list") << horizons << "w.horizons_blanks[1] = 3;" << 1;
    QTest::newRow("the stack") << horizons << "HorizonStack horizons;" << 0;
    QTest::newRow("a stack's raw depths") << horizons
                                          << "const std::vector<field2D>& horizons = stack.unmasked_depths();" << 0;
    QTest::newRow("geometry member") << horizons << "    std::vector<double> horizons_params;     // grid" << 1;
    QTest::newRow("geometry member set") << horizons << "std::vector<double> horizons_params{3, 2, 0, 1, 0, 1};" << 1;
    QTest::newRow("window's geometry read") << horizons << "p = w.horizons_params[2]; q = w_.horizons_params;" << 2;
    QTest::newRow("window's geometry through a pointer") << horizons << "this->horizons_params = lattice;" << 1;
    QTest::newRow("the stack's geometry") << horizons << "horizons.set_geometry(lattice); g = w.horizons.geometry();"
                                          << 0;
    QTest::newRow("a file record's copy") << horizons << "swap_parts(d_.horizons, d_.horizons_params, blanks);" << 0;
    QTest::newRow("a parameter named so")
        << horizons << "bool bounds_from_horizons(const std::vector<double>& horizons_params, double d);" << 0;
}

void TestSourceRules::rulesFindWhatTheyForbid()
{
    QFETCH(QString, rule);
    QFETCH(QString, snippet);
    QFETCH(int, found);
    QCOMPARE(breaches(::rule(rule), snippet).size(), found);
}

void TestSourceRules::sourcesKeepTheRule_data()
{
    QTest::addColumn<QString>("rule");
    for (const Rule& r : rules())
        QTest::newRow(r.name) << QString::fromLatin1(r.name);
}

void TestSourceRules::sourcesKeepTheRule()
{
    QFETCH(QString, rule);
    const Rule& r = ::rule(rule);
    const QString root = QStringLiteral(TOLMERA_SOURCE_DIR "/src/");
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    QStringList found;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        if (relative == r.exempt)
            continue;
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        ++files;
        for (const QString& b : breaches(r, QString::fromUtf8(file.readAll())))
            found << relative + QStringLiteral(", ") + b;
    }
    QVERIFY2(files > 100, qPrintable(QStringLiteral("only %1 source files found under %2").arg(files).arg(root)));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_APPLESS_MAIN(TestSourceRules)
#include "tst_source_rules.moc"
