/*
 * Declares the supplier screen as one widget whose public slots carry the names
 * connectRegisterPages() expects of a screen. The shared page widgets sit in ui_, while the
 * address and contact fields belong to this class. registerPartiesScreens() creates it with a
 * context that is held by reference, so that context must outlive the screen.
 */
#pragma once
// Supplier register: a search page with the result grid and a form page for
// one supplier, with postal-code lookup of the address. Suppliers are never
// removed.
#include "parties/suppliers.h"
#include "parties/ui/form_helpers.h"

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace mercalo {

struct UiContext;
class CepClient;

class TF_fornecedores : public QWidget {
    Q_OBJECT
public:
    explicit TF_fornecedores(UiContext& ctx, QWidget* parent = nullptr);
    ~TF_fornecedores() override;

    CepClient* cepClient() const { return cep_; }

public slots:
    void pesquisar();
    void cadastrarNovo();
    void novo();
    void alterar();
    void salvar();
    void cancelar();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Tells browsing apart from the two kinds of edit, a new supplier and an existing one; a
    // screen starts out browsing.
    enum class Estado { Navegando, Inserindo, Editando };
    void preencherFormulario(const Fornecedor& f);
    Fornecedor lerFormulario() const;

    UiContext& ctx_;
    FornecedorStore store_;
    CepClient* cep_;
    Estado estado_ = Estado::Navegando;
    // Starts at 0, the same value RegisterPages::idAtual() gives for no row.
    int fornId_ = 0;
    bool mostrado_ = false;

    parties_ui::RegisterPages ui_;

    QLineEdit* edtFornecedor_;
    QLineEdit* edtEndereco_;
    QLineEdit* edtNumero_;
    QLineEdit* edtComplemento_;
    QLineEdit* edtBairro_;
    QLineEdit* edtCidade_;
    QComboBox* edtUf_;
    QLineEdit* edtCep_;
    QLineEdit* edtTelefone_;
    QLineEdit* edtCelular_;
    QLineEdit* edtCnpj_;
    QLineEdit* edtIe_;
    QLineEdit* edtIm_;
    QLineEdit* edtContato_;
    QLineEdit* edtTipoFornecimento_;
};

} // namespace mercalo
