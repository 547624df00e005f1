#pragma once
// The small dialog in which the user types a colour range {min, max}.
#include <QDialog>
#include <QString>
#include <vector>

namespace Ui {
class CaxisDialog;
}

class CaxisDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CaxisDialog(QWidget* parent = nullptr);
    ~CaxisDialog() override;

    // With at least two values shows v[0] and v[1] with at most 6
    // significant digits, rounded outward (v[0] down, v[1] up); a shorter
    // record changes nothing. A field left as shown sends back the value it
    // was given, so OK without edits changes nothing.
    void setValues(std::vector<double> v);

signals:
    // The range {min, max}, min < max, emitted after OK closed the dialog.
    void set_caxis(std::vector<double> v);

private slots:
    void on_OKbutton_clicked();
    void on_Cancelbutton_clicked();

private:
    // Value of a field: the one given when the field still shows its text.
    double fieldValue(int i) const;

    Ui::CaxisDialog* ui;
    double given_[2] = {0, 0};
    QString shown_[2];
};
