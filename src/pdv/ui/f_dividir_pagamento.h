#pragma once
// "Dividir Pagamento": how much each person pays when the sale total is split.
// Changes nothing in the sale.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace mercalo {

class TF_dividir_pagamento : public QDialog {
    Q_OBJECT
public:
    explicit TF_dividir_pagamento(double total = 0, QWidget* parent = nullptr);

    /// The sale total to split (txt_total of the sale screen).
    void setTotal(double total);
    double total() const { return total_; }
    /// "CALCULAR" (also Enter in the people box). Zero, empty or not a whole number shows nothing.
    void calcular();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    double total_ = 0;
    QLineEdit* txt_divide_;
    QLineEdit* txt_resultado_;
    QPushButton* btn_calcula_;
};

} // namespace mercalo
