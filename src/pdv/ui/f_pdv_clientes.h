#pragma once
// "Pesquisar Cliente": finds a customer by part of the name, mobile or phone
// number and hands code and name to the counter.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace mercalo {

struct UiContext;

class TF_pdv_clientes : public QDialog {
    Q_OBJECT
public:
    explicit TF_pdv_clientes(UiContext& ctx, QWidget* parent = nullptr);
    ~TF_pdv_clientes() override;

    /// Runs the search (all active customers when the box is empty).
    void buscar();
    /// Sends the selected customer to the counter and closes.
    void enviar();

    QLabel* Label1;
    QLineEdit* txt_buscar;
    QTableView* DBG_clientesListar;
    QPushButton* btn_ok;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;

private:
    UiContext& ctx_;
    QStandardItemModel* model_;
    bool sending_ = false;
};

} // namespace mercalo
