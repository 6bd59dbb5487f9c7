#pragma once
// "Contas Pagar - Diretório": the folder where bank slips and receipts are
// filed. Closing it in any way writes the folder and reloads it into the session.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

class TfrmContasDiretorio : public QDialog {
    Q_OBJECT
public:
    explicit TfrmContasDiretorio(UiContext& ctx, QWidget* parent = nullptr);
    void salvar();

private:
    void gravar();
    UiContext& ctx_;
    QLineEdit* edtDiretorio_;
    QPushButton* btnSalvar_;
};

} // namespace mercalo
