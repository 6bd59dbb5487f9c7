#pragma once
// "Abrir Caixa": opens the operator's cash session of today with a float.
#include <QDialog>

class QLabel;
class QPushButton;

namespace mercalo {

struct UiContext;
class CurrencyEdit;

class TF_abrir_caixa : public QDialog {
    Q_OBJECT
public:
    explicit TF_abrir_caixa(UiContext& ctx, QWidget* parent = nullptr);

    /// "Abrir o Caixa".
    void abreCaixa();

private:
    UiContext& ctx_;
    QLabel* lb_caixa_;
    CurrencyEdit* txt_caixaInicial_;
    QPushButton* btn_abreCaixa_;
};

} // namespace mercalo
