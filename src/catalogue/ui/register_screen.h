#pragma once
// The screen shared by the three name registers (categories, business units,
// cost centres): a search page and an entry page over a RegisterModule.
#include "catalogue/register_module.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QTableView;
class QTabWidget;

namespace mercalo {

struct UiContext;

class TRegisterScreen : public QWidget {
    Q_OBJECT
public:
    TRegisterScreen(UiContext& ctx, const RegisterKind& kind, QWidget* parent = nullptr);

    QString FACAO; // "NOVO" or "ALTERAR"
    int FCOD = 0;  // key of the entry being edited (FCOD_CATEGORIA, FCOD_UNIDADE, FCOD_CENTRO_CUSTO)

    RegisterModule& module() { return module_; }

public slots:
    void pesquisar();
    void novo();
    void alterar();
    void salvar();
    void cancelar();
    void excluir();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mostraPagina(QWidget* page);
    void listar(int codigo, const QString& nome);

    UiContext& ctx_;
    RegisterModule module_;
    QTabWidget* pages_;
    QWidget* tsPesquisar_;
    QWidget* tsCadastro_;
    QLineEdit* edtPesquisa_;
    QLineEdit* edtNome_;
    QTableView* grid_;
    QPushButton* btnSalvar_;
    QPushButton* btnCancelar_;
    QPushButton* btnExcluir_;
};

class TfrmProdutoCategoria : public TRegisterScreen {
    Q_OBJECT
public:
    TfrmProdutoCategoria(UiContext& ctx, QWidget* parent = nullptr)
        : TRegisterScreen(ctx, RegisterKind::categorias(), parent)
    {
    }
};
class TfrmUnidade : public TRegisterScreen {
    Q_OBJECT
public:
    TfrmUnidade(UiContext& ctx, QWidget* parent = nullptr) : TRegisterScreen(ctx, RegisterKind::unidades(), parent) {}
};
class TfrmCentroCusto : public TRegisterScreen {
    Q_OBJECT
public:
    TfrmCentroCusto(UiContext& ctx, QWidget* parent = nullptr)
        : TRegisterScreen(ctx, RegisterKind::centrosCusto(), parent)
    {
    }
};

} // namespace mercalo
