#pragma once
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

/// The accountant's e-mail address of the session company.
class TF_cadastra_email_contabilidade : public QWidget {
    Q_OBJECT
public:
    explicit TF_cadastra_email_contabilidade(UiContext& ctx, QWidget* parent = nullptr);

    QLineEdit* cxDBTextEdit1;
    QPushButton* SpeedButton1;
    QPushButton* btnFechar;

    /// "Salvar": stores the address and closes; a database error keeps the edit open.
    void salvar();

private:
    UiContext& ctx_;
};

} // namespace mercalo
