#pragma once
// "Vendas Comissão": the items an operator entered in closed sales of a period
// and the commission on their value.
#include "reports/comissao.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace mercalo {

struct UiContext;

class TF_comissao : public QDialog {
    Q_OBJECT
public:
    explicit TF_comissao(UiContext& ctx, QWidget* parent = nullptr);

    void Pesquisar();
    void carregaVendedores();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UiContext& ctx_;
    QStandardItemModel* model_ = nullptr;

public:
    QPushButton* btn_pesquisar;
    QDateEdit* data_ini;
    QDateEdit* data_fim;
    QLineEdit* edt_porcentagem;
    QComboBox* txt_buscarVendedor;
    QTableView* DBGrid1;
    QLineEdit* txt_totalPeriodo;
    QLineEdit* txt_comissao;
};

} // namespace mercalo
