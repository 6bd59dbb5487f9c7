#include "pdv/ui/f_cancela_venda.h"

#include "pdv/ui/sale_change_screens.h"

namespace mercalo {

TF_cancela_venda::TF_cancela_venda(UiContext& ctx, QWidget* parent)
    : SupervisorCodeDialog(ctx, QStringLiteral("F_cancela_venda"), QStringLiteral("Cancelar Venda"),
                           QStringLiteral("Digite a senha para Cancelar"),
                           QStringLiteral("SENHA INVÁLIDA OU VOCÊ NÃO TEM PERMISSÃO PARA CANCELAR VENDA"), parent)
{
}

void TF_cancela_venda::accepted()
{
    emit saleChangeState(ctx_).cancelamentoLiberado();
}

} // namespace mercalo
