/*
 * A dialog that asks for the grid formula's text. setLanguage stores the language that the words
 * of setAvailableGrids use, so it must be called first. The variable names are coloured by
 * grid_formula::grid_fits against the density grid. On OK the typed text is read, the dialog is
 * accepted and then OKclicked carries that text.
 */
#include "editing/equationdialog.h"

#include "common/bilingual_text.h"
#include "editing/grid_formula.h"
#include "ui_equationdialog.h"

EquationDialog::EquationDialog(QWidget* parent) : QDialog(parent), ui(new Ui::EquationDialog)
{
    ui->setupUi(this);
}

EquationDialog::~EquationDialog()
{
    delete ui;
}

void EquationDialog::setLanguage(Language lang)
{
    language = lang;
    setWindowTitle(BilingualText(Russian("Введите выражение"), English("Input equation")).in(lang));
}

void EquationDialog::setAvailableGrids(const vector3D& den, const vector3D& Vp, const vector3D& Vs,
                                       const vector3D& R)
{
    // Builds a variable's label, green when its grid fits the density grid and red otherwise; dens
    // and h are always shown green.
    auto variable = [](const char* name, bool fits) {
        return QStringLiteral("<font color='%1'> %2 </font> - ")
            .arg(fits ? QStringLiteral("green") : QStringLiteral("red"), QString::fromLatin1(name));
    };
    QString label = QStringLiteral("<html> <font color='green'> dens </font> - ");
    label += BilingualText(Russian("плотность;"), English("density;")).in(language);
    label += QStringLiteral("<font color='green'> h </font> - ");
    label += BilingualText(Russian("глубина;"), English("depth;")).in(language);
    label += variable("Vp", grid_formula::grid_fits(Vp, den));
    label += BilingualText(Russian("скорость Vp;"), English("velocity Vp;")).in(language);
    label += variable("Vs", grid_formula::grid_fits(Vs, den));
    label += BilingualText(Russian("скорость Vs;"), English("velocity Vs;")).in(language);
    label += variable("R", grid_formula::grid_fits(R, den));
    label += BilingualText(Russian("регуляризатор;"), English("R Vs; </html>")).in(language);
    ui->label->setText(label);
}

void EquationDialog::on_OKbutton_clicked()
{
    // The text is read before accept() and is then emitted, so the signal's receiver gets it after
    // the dialog has been accepted.
    const QString text = ui->lineEdit->text();
    accept();
    emit OKclicked(text);
}

void EquationDialog::on_Cancelbutton_clicked()
{
    // Cancel emits no signal, so the density grid is left unchanged.
    close();
}
