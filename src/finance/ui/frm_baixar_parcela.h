#pragma once
// "Baixar Parcela": settles one instalment with the amount paid, the date,
// the form of payment and a note.
#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace mercalo {

struct UiContext;
class CurrencyEdit;

class TfrmBaixarParcela : public QDialog {
    Q_OBJECT
public:
    TfrmBaixarParcela(UiContext& ctx, int detalheId, const QString& titulo, double valor, QWidget* parent = nullptr);

    int detalheId() const { return detalheId_; }
    /// "Salvar": settles the instalment unless it is already paid.
    void salvar();

signals:
    /// The instalment was settled.
    void baixada();

private:
    UiContext& ctx_;
    int detalheId_;
    QLabel* lblTitulo_;
    CurrencyEdit* edtValorPago_;
    QDateEdit* dtpDataPag_;
    QComboBox* cbForma_;
    QPlainTextEdit* memoObs_;
    QPushButton* btnVoltar_;
    QPushButton* btnSalvar_;
};

} // namespace mercalo
