#pragma once
// Customer picker of the sales movements screen: finds active customers by
// part of the name and hands the chosen one back.
#include "parties/customers.h"

#include <QDialog>

class QLineEdit;
class QStandardItemModel;
class QTableView;

namespace mercalo {

struct UiContext;

class TF_clientes_relatorio : public QDialog {
    Q_OBJECT
public:
    /// Screen whose customer filter receives the chosen name.
    static constexpr const char* kTelaMovimentos = "F_vendasMovimentos";

    explicit TF_clientes_relatorio(UiContext& ctx, QWidget* parent = nullptr);

    /// The customer last sent (0 and empty until one is).
    int CLI_ID = 0;
    QString CLI_NOME;

signals:
    /// The operator chose a customer; the picker closes right after.
    void clienteEscolhido(int cliId, const QString& cliNome);

public slots:
    void buscar();
    void enviar();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UiContext& ctx_;
    ClienteStore store_;
    QLineEdit* txtBuscar_;
    QTableView* grid_;
    QStandardItemModel* model_;
};

} // namespace mercalo
