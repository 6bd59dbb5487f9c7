#pragma once
#include <QDate>
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

/// Registration of a new company and its first operator, opened from the login window.
class Tf_empresa : public QDialog {
    Q_OBJECT
public:
    explicit Tf_empresa(UiContext& ctx, QWidget* parent = nullptr);

    QLineEdit *edt_empresa, *edt_endereco, *edt_bairro, *edt_cidade, *edt_uf, *edt_cep, *edt_cnpj, *edt_telefone;
    QLineEdit *edt_nome, *edt_usuario, *edt_senha, *edt_confirmar_senha, *edt_email;
    QComboBox* cb_doc_fiscal;                   // SAT (CF-e) or NFC-e
    QComboBox* cb_crt;                          // tax regime 1..4
    QLineEdit *edt_cst_ibscbs, *edt_cclasstrib; // IBS/CBS defaults for the products
    QPushButton* btn_gravar;
    QDate dt_consumidor{2050, 12, 31};

public slots:
    void gravar();

protected:
    void showEvent(QShowEvent* event) override;

private:
    UiContext& ctx_;
};

} // namespace mercalo
