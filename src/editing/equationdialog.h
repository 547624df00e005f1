#pragma once
// Asks for the grid formula: a script expression of dens, Vp, Vs, R and h
// whose value replaces every cell of the density grid.
#include <QDialog>
#include <QString>

#include "common/language.h"
#include "common/types.h"

namespace Ui {
class EquationDialog;
}

class EquationDialog : public QDialog {
    Q_OBJECT

public:
    explicit EquationDialog(QWidget* parent = nullptr);
    ~EquationDialog() override;

    // The title in `lang`.
    void setLanguage(Language lang);
    // Lists the variables under the field, in red those whose grid does not
    // fit the density grid (their value is 0 in the formula).
    void setAvailableGrids(const vector3D& den, const vector3D& Vp, const vector3D& Vs, const vector3D& R);

signals:
    // The typed text, sent after OK has closed the dialog.
    void OKclicked(QString s);

private slots:
    void on_OKbutton_clicked();
    void on_Cancelbutton_clicked();

private:
    Ui::EquationDialog* ui;
    Language language = Language::Russian;
};
