#pragma once
// The product register: search, create, edit and deactivate the company's
// products, their prices from mark-ups, stock, expiry and fiscal codes.
#include "catalogue/dm_produto.h"
#include "catalogue/product_rules.h"
#include "catalogue/product_store.h"
#include "data/calculated_fields.h"
#include "fiscal/dm_ipbt.h"

#include <QWidget>
#include <optional>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QIdentityProxyModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace mercalo {

struct UiContext;
class ExitLineEdit;
class NumberEdit;
class ZeroDateEdit;

class TF_produtos : public QWidget {
    Q_OBJECT
public:
    explicit TF_produtos(UiContext& ctx, QWidget* parent = nullptr);

    QString ACAO; // "ALTERAR" or "INSERRIR"
    int FCOD_PRODUTO = 0;
    double QTD_PRODUTO = 0;
    int FCOD_CATEGORIA = 0;
    int FCOD_FORNECEDOR = 0;
    int FCOD_CONS_CATEGORIA = 0;

    /// The list (every product column plus pro_valor_estoque).
    CalcQueryModel& lista() { return lista_; }
    TDm_Produto& historico() { return historico_; }

public slots:
    void pesquisar();
    void estoqueCritico();
    /// The products at or below their minimum stock (the dashboard opens it).
    void estoqueNoMinimo();
    /// Finds the product by its barcode and opens it for editing (other screens
    /// call it through the screen registry).
    void mostrarProduto(int proId);
    void pesquisarValidade();
    void novo();
    void editar();
    void salvar();
    void cancelar();
    void excluir();
    void atualizaIPBT();
    void relatorio();
    void importaXML();
    void gerarBarras();
    void porcentagemPrazo();
    void fechar();

    // Leaving the fields.
    void saiLucroVista();
    void saiLucroPrazo();
    void saiPreco(); // "Preço Vista" and "Preço Crédito"
    void saiCusto();
    void saiCodBarras();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* montaPesquisa();
    QWidget* montaCadastro();
    void mostraPagina(QWidget* page);
    void listarEstoque(FiltroProdutos::Tipo tipo);
    void listarCom(const FiltroProdutos& f, bool avisaVazio);
    void totalCom(const FiltroProdutos& f, bool zeraQuandoNulo);
    FiltroProdutos filtroBusca() const;
    void preencheCategorias(QComboBox* combo);
    void preencheCampos(int row);
    produto::Campos leCampos();
    void mostraErro(const QString& text);
    void recalculaMarkups();
    void mostraCategoria(int cod, const QString& nome);
    void recusaEVolta(NumberEdit* campo, const QString& mensagem);

    UiContext& ctx_;
    ProductStore store_;
    TDm_Produto historico_;
    TdmIPBT ipbt_;
    CalcQueryModel lista_;
    std::optional<FiltroProdutos> ultimoFiltro_;
    bool editando_ = false; // a new or edited product is pending on the edit page
    bool voltando_ = false; // a refused field is taking the focus back

    QTabWidget* page_ = nullptr;
    QWidget* tabConsultar_ = nullptr;
    QWidget* tabCadastrar_ = nullptr;
    QGroupBox* gbBusca_ = nullptr;
    QButtonGroup* rgBuscar_ = nullptr;
    QLineEdit* txtBusca_ = nullptr;
    QComboBox* cbConsCategoria_ = nullptr;
    QDateEdit* dataIni_ = nullptr;
    QDateEdit* dataFim_ = nullptr;
    QTableView* grid_ = nullptr;
    QIdentityProxyModel* captions_ = nullptr;
    QLabel* lblTotalEstoque_ = nullptr;

    QLineEdit* txtProduto_ = nullptr;
    ExitLineEdit* txtCodBarras_ = nullptr;
    QComboBox* txtRef_ = nullptr;
    NumberEdit* txtCusto_ = nullptr;
    NumberEdit* txtLucroVista_ = nullptr;
    NumberEdit* txtPreco_ = nullptr;
    NumberEdit* txtLucroPrazo_ = nullptr;
    NumberEdit* txtPrazo_ = nullptr;
    NumberEdit* txtEstoque_ = nullptr;
    QLineEdit* txtEstoqueMinimo_ = nullptr;
    ZeroDateEdit* dtValidade_ = nullptr;
    NumberEdit* edtPeso_ = nullptr;
    QComboBox* txtCsosn_ = nullptr;
    QComboBox* txtCfop_ = nullptr;
    QLineEdit* txtNcm_ = nullptr;
    QLineEdit* txtCstIbsCbs_ = nullptr;
    QLineEdit* txtClassTrib_ = nullptr;
    QLineEdit* txtCest_ = nullptr;
    QLineEdit* txtAnp_ = nullptr;
    NumberEdit* txtAliquota_ = nullptr;
    NumberEdit* txtDesconto_ = nullptr;
    QComboBox* cbCategoria_ = nullptr;
    QTableView* gridHistorico_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnNovo_ = nullptr;
};

} // namespace mercalo
