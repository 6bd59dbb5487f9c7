#pragma once
#include "app/ui/f_empresa.h"
#include "data/session.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

/// Login window: ends with a session (accepted) or abandoned by "Fechar" (rejected).
class TF_login : public QDialog {
    Q_OBJECT
public:
    explicit TF_login(UiContext& ctx, QWidget* parent = nullptr);

    QLineEdit* txt_nome;
    QLineEdit* txt_senha;
    QPushButton* btn_ok;
    QPushButton* btn_sair;
    QPushButton* SpeedButton1;

    /// The session after a successful "Acessar".
    const std::optional<LoginSession>& session() const { return session_; }
    bool abandoned() const { return abandoned_; }
    /// The company registration window while it is open.
    Tf_empresa* empresaWindow() const { return empresa_; }

public slots:
    void acessar();
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cadastrarEmpresa();

    UiContext& ctx_;
    std::optional<LoginSession> session_;
    bool abandoned_ = false;
    QPointer<Tf_empresa> empresa_;
};

} // namespace mercalo
