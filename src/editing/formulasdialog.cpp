/*
 * Builds a dialog with one row per layer for choosing a velocity-to-density formula type and its
 * a, b and c texts, then hands the edited values back. The setters only store the language, the
 * layer names and the earlier choices; addFormulaRows reads them while it builds the rows, so it
 * must be called after them. Each row's combo box decides through applyFieldRule which of its
 * fields and which hint are shown, both when the type changes and once for all rows after
 * building. OK gathers every row in order, closes the dialog and then emits formulasSelected.
 */
#include "editing/formulasdialog.h"

#include "common/bilingual_text.h"
#include "ui_formulasdialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

// The dialog owns `ui` and deletes it in its destructor.
FormulasDialog::FormulasDialog(QWidget* parent) : QDialog(parent), ui(new Ui::FormulasDialog)
{
    ui->setupUi(this);
    // Importing formulas from a file is not offered.
    ui->ImportFormulas->hide();
}

FormulasDialog::~FormulasDialog()
{
    delete ui;
}

void FormulasDialog::setLanguage(Language lang)
{
    language = lang;
    // Only the buttons are retranslated here; the combo-box items take the language in force when
    // addFormulaRows runs, so rows built earlier keep their old texts.
    ui->CancelButton->setText(BilingualText(Russian("Отмена"), English("Cancel")).in(language));
    ui->ImportFormulas->setText(BilingualText(Russian("Импорт формул"), English("Import formulas")).in(language));
}

void FormulasDialog::setLayersNames(const std::vector<QString>& names)
{
    layers_names = names;
}

void FormulasDialog::setFormulas(const std::vector<int>& t, const std::vector<QString>& a,
                                 const std::vector<QString>& b, const std::vector<QString>& c)
{
    types = t;
    a_texts = a;
    b_texts = b;
    c_texts = c;
}

QStringList FormulasDialog::typeItems() const
{
    return {BilingualText(Russian("Гарднер"), English("Gradner")).in(language),
            BilingualText(Russian("Константа"), English("Const")).in(language),
            BilingualText(Russian("Водонасыщенные породы"), English("Water-saturated")).in(language),
            BilingualText(Russian("Газонасыщенные породы"), English("Gas-saturated")).in(language),
            QString::fromUtf8("aVp² + bVp + c"),
            BilingualText(Russian("Другое"), English("Other")).in(language)};
}

void FormulasDialog::addFormulaRows(int count)
{
    // rowCount() reports this number.
    rows_count = count;
    const QStringList items = typeItems();
    for (int i = 0; i < count; ++i) {
        const std::size_t n = static_cast<std::size_t>(i);
        Row row;
        // A missing or empty name falls back to the 1-based row number, so a third layer without a
        // name shows "3".
        const bool named = n < layers_names.size() && !layers_names[n].isEmpty();
        row.name = new QLabel(named ? layers_names[n] : QString::number(i + 1), this);
        row.name->setObjectName(QStringLiteral("name_%1").arg(i));

        auto* fields = new QHBoxLayout;
        row.a = new QLineEdit(this);
        row.b = new QLineEdit(this);
        row.c = new QLineEdit(this);
        row.a->setObjectName(QStringLiteral("a_%1").arg(i));
        row.b->setObjectName(QStringLiteral("b_%1").arg(i));
        row.c->setObjectName(QStringLiteral("c_%1").arg(i));
        // Text vectors shorter than `count` leave the fields of the remaining rows empty.
        if (n < a_texts.size())
            row.a->setText(a_texts[n]);
        if (n < b_texts.size())
            row.b->setText(b_texts[n]);
        if (n < c_texts.size())
            row.c->setText(c_texts[n]);
        fields->addWidget(row.a);
        fields->addWidget(row.b);
        fields->addWidget(row.c);

        row.type = new QComboBox(this);
        row.type->setObjectName(QStringLiteral("formula_%1").arg(i));
        row.type->addItems(items);
        // A stored code outside the item range is ignored, and the combo stays on its first item,
        // index 0, which it took when the items were added.
        if (n < types.size() && types[n] >= 0 && types[n] < items.size())
            row.type->setCurrentIndex(types[n]);

        row.hint = new QLabel(this);
        row.hint->setObjectName(QStringLiteral("hint_%1").arg(i));

        ui->gridLayout->addWidget(row.name, i, 0);
        ui->gridLayout->addWidget(row.type, i, 1);
        ui->gridLayout->addLayout(fields, i, 2);
        ui->gridLayout->addWidget(row.hint, i, 3);
        rows.push_back(row);
        // The connection is made after the starting index is set, so that setting it does not call
        // formulaChanged; checkAllFields below applies the rules to all rows at once.
        connect(row.type, qOverload<int>(&QComboBox::currentIndexChanged), this, &FormulasDialog::formulaChanged);
    }
    checkAllFields();
}

// a is always shown (disabled for Gardner's formula); b and c only where the
// formula reads them; the hint names the parameters of the two-parameter
// porosity formulas and of the polynomial.
void FormulasDialog::applyFieldRule(const Row& row, int type)
{
    row.a->setVisible(true);
    row.a->setEnabled(type != 0);
    row.b->setVisible(type == 2 || type == 3 || type == 4);
    row.c->setVisible(type == 4);
    // Rich text is needed for the subscript in the hint; for example type 3 shows a and b with
    // that hint, and type 1 shows only an enabled a.
    if (type == 2 || type == 3) {
        row.hint->setTextFormat(Qt::RichText);
        row.hint->setText(QString::fromUtf8("σ|n<sub>max</sub>"));
    } else if (type == 4) {
        // Plain text makes the bars appear literally, for example "a|b|c" beside the three fields
        // of type 4.
        row.hint->setTextFormat(Qt::PlainText);
        row.hint->setText(QStringLiteral("a|b|c"));
    } else {
        row.hint->setText(QString());
    }
}

void FormulasDialog::formulaChanged(int index)
{
    // The sending combo box identifies the row, and `index` is its new index; a call that no row's
    // combo box sent changes nothing.
    QObject* from = sender();
    for (const Row& row : rows)
        if (row.type == from) {
            applyFieldRule(row, index);
            return;
        }
}

void FormulasDialog::checkAllFields()
{
    for (const Row& row : rows)
        applyFieldRule(row, row.type->currentIndex());
}

void FormulasDialog::on_OkButton_clicked()
{
    std::vector<int> indices;
    std::vector<QString> a, b, c;
    for (const Row& row : rows) {
        indices.push_back(row.type->currentIndex());
        a.push_back(row.a->text());
        b.push_back(row.b->text());
        c.push_back(row.c->text());
    }
    // The dialog is closed before the signal, so receivers already see it closed; the vectors are
    // locals passed by non-const reference, and any change a receiver makes stays with that
    // receiver.
    accept();
    emit formulasSelected(indices, a, b, c);
}

void FormulasDialog::on_CancelButton_clicked()
{
    reject();
}

void FormulasDialog::on_ImportFormulas_clicked() {}
