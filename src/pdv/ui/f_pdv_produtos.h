#pragma once
// "Pesquisar Produtos": finds an active product by part of its name and hands
// its barcode to the counter's barcode box.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace mercalo {

struct UiContext;

class TF_pdv_produtos : public QDialog {
    Q_OBJECT
public:
    explicit TF_pdv_produtos(UiContext& ctx, QWidget* parent = nullptr);
    ~TF_pdv_produtos() override;

    /// Runs the search for the text of the search box (nothing when empty).
    void buscar();
    /// Sends the selected product's barcode to the counter and closes.
    void enviar();

    QLabel* Label1;
    QLineEdit* txt_buscar;
    QTableView* DBG_listar_produtos;
    QPushButton* btn_ok;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UiContext& ctx_;
    QStandardItemModel* model_;
};

} // namespace mercalo
