#pragma once
// Customer register: a search page with the result grid and a form page for
// one customer, with postal-code lookup of the address.
#include "parties/customers.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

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
    void botoes(bool novo, bool salvar, bool cancelar, bool excluir);
    void mostrarPesquisa();
    void limparFormulario();
    void preencherFormulario(const Cliente& c);
    Cliente lerFormulario() const;
    void buscarCep();
    int idAtual() const;

    UiContext& ctx_;
    ClienteStore store_;
    CepClient* cep_;
    Estado estado_ = Estado::Navegando;
    bool mostrado_ = false;

    QTabWidget* pages_;
    QWidget* tsPesquisar_;
    QWidget* tsCadastro_;
    QButtonGroup* rgPesquisa_;
    QLineEdit* edtPesquisa_;
    QTableView* grid_;
    QStandardItemModel* model_;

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
    QPushButton* btnNovo_;
    QPushButton* btnSalvar_;
    QPushButton* btnCancelar_;
    QPushButton* btnExcluir_;
};

} // namespace mercalo
