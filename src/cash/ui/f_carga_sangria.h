#pragma once
// "Carga" and "Sangria": record money brought into or taken out of the drawer
// against one cash session.
#include "cash/cash_session.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;
class CurrencyEdit;

class TF_movimentoCaixa : public QDialog {
    Q_OBJECT
public:
    TF_movimentoCaixa(UiContext& ctx, MovementKind kind, int caixaId, QWidget* parent);

    int caixaId() const { return caixaId_; }
    /// "Gravar Valor".
    void gravar();

private:
    UiContext& ctx_;
    MovementKind kind_;
    int caixaId_;
    CurrencyEdit* valor_;
    QLineEdit* edt_obs_;
};

class TF_carga : public TF_movimentoCaixa {
    Q_OBJECT
public:
    TF_carga(UiContext& ctx, int caixaId, QWidget* parent = nullptr);
};

class TF_sangria : public TF_movimentoCaixa {
    Q_OBJECT
public:
    TF_sangria(UiContext& ctx, int caixaId, QWidget* parent = nullptr);
};

} // namespace mercalo
