#pragma once
#include "pdv/ui/f_remove_item.h"

namespace mercalo {

/// "Cancelar Venda": the supervisor code that lets the cancellation run.
class TF_cancela_venda : public SupervisorCodeDialog {
    Q_OBJECT
public:
    explicit TF_cancela_venda(UiContext& ctx, QWidget* parent = nullptr);

protected:
    void accepted() override;
};

} // namespace mercalo
