#pragma once
// Customer register: a search page with the result grid and a form page for
// one customer, with postal-code lookup of the address.
#include "parties/customers.h"
#include "parties/ui/form_helpers.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLineEdit;

namespace mercalo {

struct UiContext;
class CepClient;

class TF_clientes : public QWidget {
    Q_OBJECT
public:
    explicit TF_clientes(UiContext& ctx, QWidget* parent = nullptr);
    ~TF_clientes() override;

    /// Id of the customer being edited (0 for none or a new one).
    int CLI_ID = 0;

    CepClient* cepClient() const { return cep_; }

public slots:
    void pesquisar();
    void cadastrarNovo();
    void novo();
    void alterar();
    void salvar();
    void cancelar();
    void excluir();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Estado { Navegando, Inserindo, Editando };
    void limparFormulario();
    void preencherFormulario(const Cliente& c);
    Cliente lerFormulario() const;

    UiContext& ctx_;
    ClienteStore store_;
    CepClient* cep_;
    Estado estado_ = Estado::Navegando;
    bool mostrado_ = false;

    parties_ui::RegisterPages ui_;

    QLineEdit* edtCliente_;
    QLineEdit* edtEndereco_;
    QLineEdit* edtNumero_;
    QLineEdit* edtBairro_;
    QLineEdit* edtCidade_;
    QComboBox* edtUf_;
    QLineEdit* edtCep_;
    QLineEdit* edtTelefone_;
    QLineEdit* edtCelular_;
    QLineEdit* edtCnpj_;
    QLineEdit* edtRg_;
    QLineEdit* edtEmail_;
    QLineEdit* edtObs_;
    QDateEdit* dtpVencimento_;
};

} // namespace mercalo
